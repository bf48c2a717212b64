// The open repairs and all units lists, with the customer's name in the first column.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "publish/pages/PageFamilies.h"
#include "publish/pages/TextKeyed.h"

namespace veldra {

namespace {

// The name part of the entry whose code part is exactly the code; the code itself when no entry
// has it. The first lookup of a page sorts the list and dumps it to "cust01.txt".
class CustomerNameLookup {
public:
    explicit CustomerNameLookup(PageContext& page) : page_(page) {}

    // number: the run's number of the code (see PageContext::CodeNumber), under which what is found is
    // kept for the code's next records.
    std::string_view LookupCustomerName(std::string_view code, std::optional<std::uint32_t> number) {
        Prepare();
        if (!number || *number >= found_.size()) return NameOf(code);
        Found& found = found_[*number];
        if (found == Found::NotLooked) {
            const std::string_view* name = nameOfCode_.Find(code);
            found = name ? Found::Name : Found::None;
            if (name) {
                // Copied next to the names found before, where the next records' rows find it in cache.
                const std::size_t at = names_.size();
                names_ += *name;
                nameOfNumber_[*number] = std::string_view(names_).substr(at);
            }
        }
        return found == Found::Name ? nameOfNumber_[*number] : code;
    }

    // What the first lookup does.
    void Prepare() {
        if (ready_) return;
        CustomerList& list = page_.List();
        list.Sort();
        page_.Save(list.entries, "cust01.txt");
        for (const std::string& entry : list.entries) {
            const EntryParts parts = SplitEntry(entry);
            nameOfCode_.Insert(parts.code, parts.name); // the first in list order
        }
        std::size_t bytes = 0;
        for (const std::string& entry : list.entries) bytes += entry.size();
        names_.reserve(bytes); // never moved: the views into it stay
        found_.assign(page_.CodeCount(), Found::NotLooked);
        nameOfNumber_.assign(page_.CodeCount(), {});
        ready_ = true;
    }

private:
    std::string_view NameOf(std::string_view code) const {
        const std::string_view* name = nameOfCode_.Find(code);
        return name ? *name : code;
    }

    enum class Found : std::uint8_t { NotLooked, Name, None }; // None: the code's own text is shown
    PageContext& page_;
    TextMap<std::string_view> nameOfCode_;
    // By the run's number of the code: a record's lookup reads only these two small arrays.
    std::vector<Found> found_;
    std::vector<std::string_view> nameOfNumber_;
    std::string names_;
    bool ready_ = false;
};

struct RepairList {
    const char* title;
    const char* statusField;
    std::string_view statusLetter;
    bool listWhenEqual;
    const char* fileName;
};

void MakeRepairList(PageContext& page, const RepairList& list) {
    PageBuffer& lines = page.Buffer();
    Table& repairs = page.Repairs();
    lines.Clear();
    AddPageHeader(lines, list.title);
    repairs.First();
    lines.Add("<TR><TD> Customer </TD><TD> Unit </TD><TD> Cust Ref </TD><TD>Received </TD><TD> OK date "
              "</TD><TD><A HREF=\"action.htm\">Action</A> </TD> <p>");

    FieldRef status = repairs.FieldByName(list.statusField);
    FieldRef code = repairs.FieldByName("CUST_CODE");
    FieldRef unitType = repairs.FieldByName("UNIT_TYPE");
    FieldRef custRef = repairs.FieldByName("CUST_REF");
    FieldRef received = repairs.FieldByName("ONTV_DATE");
    FieldRef okDate = repairs.FieldByName("OK_TO_REP");
    FieldRef action = repairs.FieldByName("I_CODE");
    CustomerNameLookup lookup(page);
    static const RowFormat kRow("<TR><TD>%s</TD><TD>%s</TD><TD>%s</TD><TD>%s</TD><TD>%s</TD><TD>%s</TD><p>");
    page.ForEachRecord(
        [&] {
            if ((status.Text() == list.statusLetter) != list.listWhenEqual) return;
            const std::string_view customer = lookup.LookupCustomerName(code.Text(), page.CodeNumber());
            // The cells are read in column order; each view stays valid until the table moves.
            const std::string_view unit = unitType.Text();
            const std::string_view reference = custRef.Text();
            const std::string_view receivedOn = received.Text();
            const std::string_view okOn = okDate.Text();
            const std::string_view actionCode = action.Text();
            lines.AddRow(kRow, {customer, unit, reference, receivedOn, okOn, actionCode});
        },
        [&] { lookup.Prepare(); });
    AddPageFooter(lines);
}

Page RepairListPage(const RepairList& list) {
    return {.fileName = list.fileName,
            .records = EveryRecord{},
            // The columns read above (of the open and the all units list together, so that both read
            // the same), and the customer list.
            .reads = ReadsColumns{{"O_REP_STAT", "R_REP_STAT", "CUST_CODE", "UNIT_TYPE", "CUST_REF",
                                   "ONTV_DATE", "OK_TO_REP", "I_CODE"},
                                  true},
            .compose = [list](PageContext& page) { MakeRepairList(page, list); }};
}

} // namespace

Page OpenRepairList() {
    return RepairListPage({"All Open Repairs", "O_REP_STAT", "O", true, "ZOpenRepairs.htm"});
}

Page AllRepairList() {
    return RepairListPage({"All Units from Customers", "R_REP_STAT", "R", false, "ZAllRepairs.htm"});
}

} // namespace veldra
