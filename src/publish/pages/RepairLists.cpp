// The open repairs and all units lists, with the customer's name in the first column.
#include <string>

#include "publish/run/ListParts.h"
#include "publish/run/Publication.h"
#include "publish/pages/TextKeyed.h"

namespace veldra {

namespace {

// The name part of the entry whose code part is exactly the code; the code itself when no entry
// has it. The first lookup of a page sorts the list and dumps it to "cust01.txt".
class CustomerNameLookup {
public:
    explicit CustomerNameLookup(Publication& publication) : publication_(publication) {}

    std::string_view LookupCustomerName(std::string_view code) {
        Prepare();
        const std::string_view* name = nameOfCode_.Find(code);
        return name ? *name : code;
    }

    // What the first lookup does, for rows added as an earlier run composed them.
    void Prepare() {
        if (ready_) return;
        CustomerList& list = publication_.customerList;
        list.Sort();
        publication_.Save(list.entries, "cust01.txt");
        for (const std::string& entry : list.entries) {
            const EntryParts parts = SplitEntry(entry);
            nameOfCode_.Insert(parts.code, parts.name); // the first in list order
        }
        ready_ = true;
    }

private:
    Publication& publication_;
    TextMap<std::string_view> nameOfCode_;
    bool ready_ = false;
};

struct RepairList {
    const char* title;
    const char* statusField;
    std::string_view statusLetter;
    bool listWhenEqual;
    const char* fileName;
};

void MakeRepairList(Publication& publication, const RepairList& list) {
    // The columns read below (of the open and the all units list together: hashed once for both), and
    // the customer list.
    const std::vector<std::string_view> columnsRead = {"O_REP_STAT", "R_REP_STAT", "CUST_CODE", "UNIT_TYPE",
                                                       "CUST_REF",   "ONTV_DATE",  "OK_TO_REP", "I_CODE"};
    const std::optional<Hash128> inputs = ListInputs(publication, list.fileName, columnsRead, true);
    if (publication.KeepsComposed(inputs, list.fileName)) return;
    PageBuffer& page = publication.pageBuffer;
    Table& repairs = publication.repairs;
    page.Clear();
    AddPageHeader(page, list.title);
    repairs.First();
    page.Add("<TR><TD> Customer </TD><TD> Unit </TD><TD> Cust Ref </TD><TD>Received </TD><TD> OK date "
             "</TD><TD><A HREF=\"action.htm\">Action</A> </TD> <p>");

    FieldRef status = repairs.FieldByName(list.statusField);
    FieldRef code = repairs.FieldByName("CUST_CODE");
    FieldRef unitType = repairs.FieldByName("UNIT_TYPE");
    FieldRef custRef = repairs.FieldByName("CUST_REF");
    FieldRef received = repairs.FieldByName("ONTV_DATE");
    FieldRef okDate = repairs.FieldByName("OK_TO_REP");
    FieldRef action = repairs.FieldByName("I_CODE");
    CustomerNameLookup lookup(publication);
    static const RowFormat kRow("<TR><TD>%s</TD><TD>%s</TD><TD>%s</TD><TD>%s</TD><TD>%s</TD><TD>%s</TD><p>");
    // The walk goes part by part; a part an earlier run composed from the same inputs is taken as it
    // wrote it.
    ListParts parts(publication, list.fileName, columnsRead, true);
    std::size_t walked = 0;
    for (std::size_t part = 0; part < parts.Count(); ++part) {
        if (const std::optional<ListParts::Kept> kept = parts.KeptPart(part)) {
            if (kept->lines > 0) lookup.Prepare();
            parts.AddKept(part, page, *kept);
            continue;
        }
        const std::size_t fromBytes = page.Size(), fromLines = page.LineCount();
        for (repairs.FirstFrom(parts.FirstPosition(part));
             !repairs.Eof() && repairs.Position() < parts.EndPosition(part); repairs.Next()) {
            if (++walked % kWalkReportInterval == 0) publication.Walked(walked);
            if ((status.Text() == list.statusLetter) != list.listWhenEqual) continue;
            const std::string_view customer = lookup.LookupCustomerName(code.Text());
            // The cells are read in column order; each view stays valid until the table moves.
            const std::string_view unit = unitType.Text();
            const std::string_view reference = custRef.Text();
            const std::string_view receivedOn = received.Text();
            const std::string_view okOn = okDate.Text();
            const std::string_view actionCode = action.Text();
            page.AddRow(kRow, {customer, unit, reference, receivedOn, okOn, actionCode});
        }
        parts.Composed(part, page, fromBytes, fromLines);
    }
    AddPageFooter(page);
    publication.Save(list.fileName, parts.Take());
    publication.Composed(inputs);
}

} // namespace

void MakeOpenRepairFile(Publication& publication) {
    MakeRepairList(publication, {"All Open Repairs", "O_REP_STAT", "O", true, "ZOpenRepairs.htm"});
}

void MakeAllRepairFile(Publication& publication) {
    MakeRepairList(publication, {"All Units from Customers", "R_REP_STAT", "R", false, "ZAllRepairs.htm"});
}

} // namespace veldra
