// What a publishing run works on, and the Step 1 and Step 2 runs that the window and the command line share.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "data/Table.h"
#include "publish/CustomerList.h"
#include "publish/OutputFolder.h"
#include "publish/PageBuffer.h"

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

// The page families.
void MakeCustomerIndex(Publication& publication);  // cust.txt, ZRepIndex.htm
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
// The sheets of the list as page jobs, a few sheets to a job.
void AddCustomerSheetJobs(const CustomerList& list, PageJobs& jobs);

} // namespace veldra
