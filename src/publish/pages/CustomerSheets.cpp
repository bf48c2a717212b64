// The customer repair sheets: one page per customer list entry, listing that customer's records.
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "publish/run/Publication.h"
#include "publish/run/PublishedRecord.h"
#include "publish/run/SideBySide.h"
#include "publish/pages/TextKeyed.h"

namespace veldra {

namespace {

// The records of each customer code, gathered in one walk of the repair table at the first sheet, so
// writing all sheets reads the table once instead of once per customer; or given by a walk made before.
// Each sheet's walk reads CUST_CODE at every record, so once one walk has read them all, a sheet only
// needs to visit its own records. The gathering walk is made in parts side by side, or, one after the
// other, as the first sheet's own walk, which visits that sheet's records as it meets them.
class RecordsByCode {
public:
    RecordsByCode() = default;
    explicit RecordsByCode(CodeRecords given) : records_(std::move(given)), gathered_(true) {}

    // Visits the records of a code, the table on each, in table order; leaves the table past its end.
    // The first call of a sheet maker gathers, on the thread that makes the first sheet.
    void ForEachRecord(std::string_view code, Publication& on, const std::function<void()>& visit) {
        Table& repairs = on.repairs;
        bool visited = false;
        if (!gathered_) {
            records_ = SideBySideOrInOrder(
                on,
                [&] {
                    repairs.First();
                    return GroupRecordsByCode(on);
                },
                [&] {
                    repairs.First();
                    CodeRecords walked = GroupRecordsByCode(on, [&](std::string_view met, bool) {
                        if (met == code) visit();
                    });
                    visited = true;
                    return walked;
                });
            gathered_ = true;
        }
        if (!visited) {
            VisitRecordsAt(repairs, records_.Of(code), visit);
        }
        repairs.Last(); // past its end, as after a walk
    }

    // With a record: what the sheet of an entry reads, as a hash (the settings and the table's columns,
    // the entry, the bytes of each of its records), once the records are gathered.
    std::optional<Hash128> InputsOf(const Publication& on, std::string_view entry, std::string_view code,
                                    std::string_view page) const {
        if (!on.published || !gathered_ || !on.published->JudgesRecords()) return std::nullopt;
        if (std::optional<Hash128> recorded = on.published->RecordedInputs(page)) return recorded;
        const std::vector<Hash128>& recordHashes = on.published->RecordHashes(on.repairs);
        std::string bytes = on.published->SheetInputsPrefix();
        bytes += std::to_string(entry.size()) + ":";
        bytes += entry;
        for (const std::uint32_t position : records_.Of(code))
            bytes.append(reinterpret_cast<const char*>(&recordHashes[position]), sizeof(Hash128));
        return HashOf(bytes);
    }

private:
    CodeRecords records_;
    bool gathered_ = false;
};

void AddCustomerRepairRows(Publication& publication, RecordsByCode& recordsByCode, std::string_view code) {
    PageBuffer& page = publication.pageBuffer;
    Table& repairs = publication.repairs;
    page.Add(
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
    recordsByCode.ForEachRecord(code, publication, [&] {
        // The cells are read in column order; each view stays valid until the table moves.
        const std::string_view number = repairNumber.Text();
        const std::string_view unit = unitType.Text();
        const std::string_view reference = custRef.Text();
        const std::string_view receivedOn = received.Text();
        const std::string_view okOn = okDate.Text();
        const std::string_view readyOn = ready.Text();
        const std::string_view actionCode = action.Text();
        page.AddRow(kRow, {number, unit, reference, receivedOn, okOn, readyOn, actionCode});
    });
}

// The sheets of a customer list, to be made one by one or as jobs.
class SheetMaker {
public:
    explicit SheetMaker(const CustomerList& list) : list_(list) {}
    SheetMaker(const CustomerList& list, CodeRecords records)
        : list_(list), recordsByCode_(std::move(records)) {}

    std::size_t Count() const { return list_.Count(); }

    void Make(Publication& on, std::size_t i) {
        const EntryParts parts = SplitEntry(list_.entries[i]);
        const std::string fileName = std::string("Z").append(parts.code).append(".htm");
        const std::optional<Hash128> inputs =
            recordsByCode_.InputsOf(on, list_.entries[i], parts.code, fileName);
        if (on.KeepsComposed(inputs, fileName)) return;
        PageBuffer& page = on.pageBuffer;
        page.Clear();
        AddPageHeader(page, std::string("Repairs of ").append(parts.name));
        AddCustomerRepairRows(on, recordsByCode_, parts.code);
        AddPageFooter(page);
        on.Save(fileName);
        on.Composed(inputs);
    }

    // Sheets from the first one on, a few to a job.
    static void AddJobs(const std::shared_ptr<SheetMaker>& sheets, std::size_t first, PageJobs& jobs) {
        constexpr std::size_t kSheetsPerJob = 4;
        const std::size_t count = sheets->Count();
        for (std::size_t begin = first; begin < count; begin += kSheetsPerJob) {
            const std::size_t end = std::min(count, begin + kSheetsPerJob);
            jobs.emplace_back([sheets, begin, end](Publication& on) {
                for (std::size_t i = begin; i < end; ++i) sheets->Make(on, i);
            });
        }
    }

private:
    const CustomerList& list_;
    RecordsByCode recordsByCode_;
};

} // namespace

void MakeCustomerSheets(Publication& publication) {
    const auto sheets = std::make_shared<SheetMaker>(publication.customerList);
    if (sheets->Count() == 0) return;
    // The first sheet is made here: its gathering walk reads the table as this run left it, and is
    // where a failure to read CUST_CODE is met. The others only read what it gathered.
    sheets->Make(publication, 0);
    PageJobs jobs;
    SheetMaker::AddJobs(sheets, 1, jobs);
    ComposeInOrder(publication, jobs);
}

void AddCustomerSheetJobs(const CustomerList& list, CodeRecords records, PageJobs& jobs) {
    SheetMaker::AddJobs(std::make_shared<SheetMaker>(list, std::move(records)), 0, jobs);
}

} // namespace veldra
