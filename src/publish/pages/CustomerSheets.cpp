// The customer repair sheets: one page per customer list entry, listing that customer's records.
#include <string>

#include "publish/pages/PageFamilies.h"

namespace veldra {

namespace {

void AddCustomerRepairRows(PageContext& page) {
    PageBuffer& lines = page.Buffer();
    Table& repairs = page.Repairs();
    lines.Add(
        "<TR><TD> Rep Nbr </TD><TD> Unit </TD><TD> Cust Ref </TD><TD>Received </TD><TD> OK date </TD><TD> "
        "Ready </TD><TD><A HREF=\"ZAction.htm\">Action</A> </TD> <p>");
    FieldRef repairNumber = repairs.FieldByName("MOB_NBR");
    FieldRef unitType = repairs.FieldByName("UNIT_TYPE");
    FieldRef custRef = repairs.FieldByName("CUST_REF");
    FieldRef received = repairs.FieldByName("ONTV_DATE");
    FieldRef okDate = repairs.FieldByName("OK_TO_REP");
    FieldRef ready = repairs.FieldByName("REP_DATE");
    FieldRef action = repairs.FieldByName("I_CODE");
    static const RowFormat kRow(
        "<TR><TD>%s</TD><TD>%s</TD><TD>%s</TD><TD>%s</TD><TD>%s</TD><TD>%s</TD><TD>%s</TD> <p>");
    page.ForEachRecord([&] {
        // The cells are read in column order; each view stays valid until the table moves.
        const std::string_view number = repairNumber.Text();
        const std::string_view unit = unitType.Text();
        const std::string_view reference = custRef.Text();
        const std::string_view receivedOn = received.Text();
        const std::string_view okOn = okDate.Text();
        const std::string_view readyOn = ready.Text();
        const std::string_view actionCode = action.Text();
        lines.AddRow(kRow, {number, unit, reference, receivedOn, okOn, readyOn, actionCode});
    });
}

} // namespace

Page CustomerSheet(std::string_view entry) {
    const EntryParts parts = SplitEntry(entry);
    return {.fileName = std::string("Z").append(parts.code).append(".htm"),
            .records = RecordsOfCode{std::string(parts.code)},
            .reads = ReadsEntryAndRecords{std::string(entry)},
            .compose = [title = std::string("Repairs of ").append(parts.name)](PageContext& page) {
                PageBuffer& lines = page.Buffer();
                lines.Clear();
                AddPageHeader(lines, title);
                AddCustomerRepairRows(page);
                AddPageFooter(lines);
            }};
}

} // namespace veldra
