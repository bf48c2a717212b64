// What a publishing run works on, and the Step 1 and Step 2 runs that the window and the command line share.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/Table.h"
#include "publish/CustomerList.h"
#include "publish/OutputFolder.h"
#include "publish/PageBuffer.h"
#include "publish/TextKeyed.h"

namespace veldra {

// Told of every file a run has written and, now and then, of the records walked.
struct Progress {
    std::function<void(std::string_view fileName)> fileWritten;
    std::function<void(std::size_t records)> recordsWalked;
};

struct PreparedSaves;
struct Publication;

// A page job composes its pages through the publication it is given: a reader of the repair table and
// a page buffer of its own, the customer list to read, saves left for the run to put in place (see
// ComposeInOrder). The customer table and the progress reports are not a job's to use.
using PageJobs = std::vector<std::function<void(Publication& job)>>;

struct Publication {
    Table& repairs;   // Table1
    Table& customers; // Table2
    CustomerList& customerList;
    PageBuffer& pageBuffer;
    OutputFolder output;
    const Progress* progress = nullptr;
    // Set for a page job: its saves are written, then left for the run to put in place in order.
    PreparedSaves* preparedSaves = nullptr;

    void Save(std::string_view fileName) const; // the page buffer
    void Save(const std::vector<std::string>& lines, std::string_view fileName) const;
    // Puts a written file in its place and reports it, or leaves it to the run for a page job.
    void Place(PreparedFile file, std::string_view fileName) const;
    void ReportWritten(std::string_view fileName) const; // a file now in its place
    // Reports a walk's progress; called every kWalkReportInterval records.
    void Walked(std::size_t records) const;
};

inline constexpr std::size_t kWalkReportInterval = 1 << 16;

// The rest of a walk: visits the current record and each following one until Eof, reporting progress.
// A walk begins with First, which each page family calls where its page has it.
template <typename Visit> void VisitRecords(const Publication& publication, Table& table, Visit&& visit) {
    for (std::size_t walked = 1; !table.Eof(); table.Next(), ++walked) {
        if (walked % kWalkReportInterval == 0) publication.Walked(walked);
        visit();
    }
}

struct Step1Options {
    bool openRepairs = false; // ZOpenRepairs.htm
    bool allRepairs = false;  // ZAllRepairs.htm
    bool stock = false;       // the five stock lists
};

// The customer index, then each chosen list in order: open, all, stock 51, 55, 61, 65, 90.
void RunStep1(Publication& publication, const Step1Options& options);
// One repair sheet per customer list entry.
void RunStep2(Publication& publication);
// RunStep1, then RunStep2, as one run over one reading of the repair table: the lists and the sheets
// are composed side by side.
void RunBothSteps(Publication& publication, const Step1Options& options);

// How a walk may be split into parts side by side.
struct WalkParts {
    std::size_t recordsPerPart = std::size_t{1} << 17; // below twice this, one walk on the caller's thread
    std::size_t most = 0;                              // 0: one per core, at most 8
};

// Each CUST_CODE text of the repair table with its records in table order.
class CodeRecords {
public:
    // The codes, each once, in the order they first appear, with their numbers 0, 1, 2...
    const std::vector<std::pair<std::string, std::uint32_t>>& Codes() const { return numbers_.Entries(); }
    // The records of a code: none for a code the table lacks.
    std::span<const std::uint32_t> Of(std::string_view code) const;

private:
    friend CodeRecords GroupRecordsByCode(const Publication& publication, WalkParts split);
    // One numbering of the parts' codes, and the positions grouped by it.
    static CodeRecords Merge(std::vector<TextMap<std::uint32_t>> partCodes,
                             const std::vector<std::uint32_t>& codeAt,
                             const std::vector<std::size_t>& partEnds);

    TextMap<std::uint32_t> numbers_;
    std::vector<std::size_t> starts_;      // the records of code k: positions_[starts_[k], starts_[k + 1])
    std::vector<std::uint32_t> positions_; // grouped by code, each group in table order (dBase counts
                                           // records in 32 bits)
};

// The rest of a walk of the publication's repair table that has begun with First: every record's
// CUST_CODE is read, as one walk would read it. A big table is walked in parts side by side, each by
// a reader of its own; a failure is the one the walk would have met first.
CodeRecords GroupRecordsByCode(const Publication& publication, WalkParts split = {});

// The columns of the repair table that the pages read: a reading of it needs to keep no others.
inline const std::vector<std::string> kRepairColumnsRead = {
    "MOB_NBR",    "CUST_CODE",  "UNIT_TYPE", "CUST_REF",  "ONTV_DATE", "OK_TO_REP", "REP_DATE",  "I_CODE",
    "O_REP_STAT", "R_REP_STAT", "SERIAL",    "UNIT_DATE", "SHEET",     "QUANTITY",  "UNIT_PRICE"};

// The page families.
// cust.txt, ZRepIndex.htm; returns the records of each code that its walk found.
CodeRecords MakeCustomerIndex(Publication& publication);
void MakeOpenRepairFile(Publication& publication); // ZOpenRepairs.htm
void MakeAllRepairFile(Publication& publication);  // ZAllRepairs.htm
// Makes something once for all the jobs of a run that need it: the first to ask makes it, the others
// wait; when making it fails, the next to ask makes it again. (std::call_once is not relied on for
// that: some of its implementations hang once the function it called has thrown.)
class OnceForAllJobs {
public:
    template <typename Make> void Run(Make&& make) {
        if (done_.load(std::memory_order_acquire)) return;
        std::lock_guard lock(mutex_);
        if (done_.load(std::memory_order_relaxed)) return;
        make();
        done_.store(true, std::memory_order_release);
    }

private:
    std::mutex mutex_;
    std::atomic<bool> done_{false};
};

// The records of some group codes, found in one walk shared by the stock lists of a run: the first list
// to ask walks, reading I_CODE of every record as a walk of its own would, and the others wait for it.
class StockGroups {
public:
    explicit StockGroups(std::vector<std::int32_t> groups);
    // The records of a group, in table order; the first call walks the repair table of on.
    const std::vector<std::size_t>& Of(std::int32_t group, Publication& on);

private:
    void Walk(Publication& on);

    OnceForAllJobs walked_;
    std::vector<std::int32_t> groups_;
    std::vector<std::vector<std::size_t>> records_; // of each group
};
void MakeStockFile(Publication& publication, int group, std::string_view title, StockGroups& groups);
void MakeCustomerSheets(Publication& publication); // Z<code>.htm per entry
// The sheets of the list as page jobs, a few sheets to a job, from the records of each code that a walk
// of the same reading of the repair table found.
void AddCustomerSheetJobs(const CustomerList& list, CodeRecords records, PageJobs& jobs);

} // namespace veldra
