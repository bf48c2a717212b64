// The customer repair sheets: one page per customer list entry, listing that customer's records.
#include <algorithm>
#include <string>
#include <vector>

#include "publish/PageJobs.h"
#include "publish/Publication.h"
#include "publish/TextKeyed.h"

namespace veldra {

namespace {

// The records of each customer code, gathered in one walk of the repair table at the first sheet,
// so writing all sheets reads the table once instead of once per customer.
class RecordsByCode {
public:
    explicit RecordsByCode(Publication& publication) : publication_(publication) {}

    const std::vector<std::size_t>& Of(std::string_view code) {
        if (!gathered_) Gather();
        const auto found = records_.find(code);
        return found == records_.end() ? none_ : found->second;
    }

private:
    void Gather() {
        Table& repairs = publication_.repairs;
        FieldRef code = repairs.FieldByName("CUST_CODE");
        repairs.First();
        VisitRecords(publication_, repairs, [&] {
            const std::string_view text = code.Text();
            auto found = records_.find(text);
            if (found == records_.end())
                found = records_.emplace(std::string(text), std::vector<std::size_t>{}).first;
            found->second.push_back(repairs.Position());
        });
        gathered_ = true;
    }

    Publication& publication_;
    TextMap<std::vector<std::size_t>> records_;
    const std::vector<std::size_t> none_;
    bool gathered_ = false;
};

void AddCustomerRepairRows(Publication& publication, RecordsByCode& recordsByCode, std::string_view code) {
    PageBuffer& page = publication.pageBuffer;
    Table& repairs = publication.repairs;
    page.Add(
        "<TR><TD> Rep Nbr </TD><TD> Unit </TD><TD> Cust Ref </TD><TD>Received </TD><TD> OK date </TD><TD> "
        "Ready </TD><TD><A HREF=\"ZAction.htm\">Action</A> </TD> <p>");
    const std::vector<std::size_t>& records = recordsByCode.Of(code);
    FieldRef repairNumber = repairs.FieldByName("MOB_NBR");
    FieldRef unitType = repairs.FieldByName("UNIT_TYPE");
    FieldRef custRef = repairs.FieldByName("CUST_REF");
    FieldRef received = repairs.FieldByName("ONTV_DATE");
    FieldRef okDate = repairs.FieldByName("OK_TO_REP");
    FieldRef ready = repairs.FieldByName("REP_DATE");
    FieldRef action = repairs.FieldByName("I_CODE");
    // The records lie far apart: each is asked for a few records ahead of its visit.
    constexpr std::size_t kPrefetchAhead = 8;
    for (std::size_t k = 0; k < std::min(kPrefetchAhead, records.size()); ++k) repairs.Prefetch(records[k]);
    for (std::size_t k = 0; k < records.size(); ++k) {
        if (k + kPrefetchAhead < records.size()) repairs.Prefetch(records[k + kPrefetchAhead]);
        repairs.MoveTo(records[k]);
        // The cells are read in column order; each view stays valid until the table moves.
        const std::string_view number = repairNumber.Text();
        const std::string_view unit = unitType.Text();
        const std::string_view reference = custRef.Text();
        const std::string_view receivedOn = received.Text();
        const std::string_view okOn = okDate.Text();
        const std::string_view readyOn = ready.Text();
        const std::string_view actionCode = action.Text();
        page.AddRow("<TR><TD>%s</TD><TD>%s</TD><TD>%s</TD><TD>%s</TD><TD>%s</TD><TD>%s</TD><TD>%s</TD> <p>",
                    {number, unit, reference, receivedOn, okOn, readyOn, actionCode});
    }
    repairs.Last(); // past its end, as after a walk
}

} // namespace

void MakeCustomerSheets(Publication& publication) {
    const std::size_t count = publication.customerList.Count();
    RecordsByCode recordsByCode(publication);
    const auto makeSheet = [&](Publication& on, std::size_t i) {
        const EntryParts parts = SplitEntry(publication.customerList.entries[i]);
        PageBuffer& page = on.pageBuffer;
        page.Clear();
        AddPageHeader(page, std::string("Repairs of ").append(parts.name));
        AddCustomerRepairRows(on, recordsByCode, parts.code);
        AddPageFooter(page);
        on.Save(std::string("Z").append(parts.code).append(".htm"));
    };
    if (count == 0) return;
    // The first sheet gathers the records of every code; the others only read what it gathered, so
    // they are composed side by side, a few sheets to a job.
    makeSheet(publication, 0);
    constexpr std::size_t kSheetsPerJob = 16;
    const std::size_t rest = count - 1;
    ComposeInOrder(publication, (rest + kSheetsPerJob - 1) / kSheetsPerJob, [&](std::size_t job, Publication& on) {
        const std::size_t begin = 1 + job * kSheetsPerJob;
        for (std::size_t i = begin; i < std::min(count, begin + kSheetsPerJob); ++i) makeSheet(on, i);
    });
}

} // namespace veldra
