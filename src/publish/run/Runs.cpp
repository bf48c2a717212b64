// The Step 1 and Step 2 runs: the pages the families declare, made as page jobs in the run's order.
#include "publish/run/Runs.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Collation.h"
#include "platform/System.h"
#include "platform/TextRoutines.h"
#include "publish/pages/PageBuffer.h"
#include "publish/pages/PageFamilies.h"
#include "publish/run/PageMaking.h"
#include "publish/run/PublishedRecord.h"
#include "publish/run/SideBySide.h"

namespace veldra {

namespace {

// The chosen lists, in the order they are written.
std::vector<Page> ListPages(const Step1Options& options) {
    std::vector<Page> pages;
    if (options.openRepairs) pages.push_back(OpenRepairList());
    if (options.allRepairs) pages.push_back(AllRepairList());
    if (options.stock)
        for (Page& page : StockLists()) pages.push_back(std::move(page));
    return pages;
}

// The lists as page jobs, one page to a job: they need nothing of each other. Every list reads the
// customer list in its order; sorted here, it is only read by the jobs.
PageJobs ListJobs(Publication& publication, const std::vector<Page>& pages,
                  const std::shared_ptr<SharedWalks>& walks) {
    PageJobs jobs;
    for (const Page& page : pages)
        jobs.emplace_back([page, walks](PageRun& job) { MakePage(job, page, *walks); });
    if (!jobs.empty()) publication.customerList.Sort();
    return jobs;
}

// The sheets of the customer list from the first one on, a few to a job.
void AddSheetJobs(const CustomerList& list, std::size_t first, const std::shared_ptr<SharedWalks>& walks,
                  PageJobs& jobs) {
    constexpr std::size_t kSheetsPerJob = 4;
    for (std::size_t begin = first; begin < list.Count(); begin += kSheetsPerJob) {
        const std::size_t end = std::min(list.Count(), begin + kSheetsPerJob);
        jobs.emplace_back([&list, walks, begin, end](PageRun& job) {
            for (std::size_t i = begin; i < end; ++i) MakePage(job, CustomerSheet(list.entries[i]), *walks);
        });
    }
}

// The last page a run composes, which it always composes (see PublishedRun::BeginPages).
std::string LastPage(const Publication& publication, const std::vector<Page>& lists, bool sheets) {
    const CustomerList& list = publication.customerList;
    if (sheets && list.Count() > 0) return CustomerSheet(list.entries.back()).fileName;
    if (!lists.empty()) return lists.back().fileName;
    return CustomerIndex().fileName;
}

void BeginPages(Publication& publication, const std::vector<Page>& lists, bool sheets) {
    if (!publication.published) return;
    const std::size_t threads = std::max<std::size_t>(1, WorkersFor(publication, SIZE_MAX));
    publication.published->BeginPages(publication.repairs, publication.customerList,
                                      LastPage(publication, lists, sheets), threads);
}

// A run first removes what killed runs left in the folder, and ends with the record of what it wrote
// saved and, with sync, with the names it put in place on the disk, also when it fails (its own failure
// is then the one told, and the record tells what it left on disk).
template <typename Run> void AsARun(Publication& publication, Run&& run) {
    // What every page needs of the regional settings (the list order, the date and time forms, the page
    // frame's character set) is made first, with this thread's own copies: a lack of memory or of locale
    // data fails the run here, before any page.
    IsInListOrder({"a", "b"});
    FormatDateTime({2000, 1, 1, 0, 0, 0});
    PageBuffer frame;
    AddPageHeader(frame, "");
    // The system's services, short of memory, were served from their reserve: the run stops before any
    // page, or before it tells of success.
    system::ThrowIfReserveDrawn();
    publication.output.RemoveLeftovers();
    try {
        run();
        system::ThrowIfReserveDrawn();
        if (publication.published) publication.published->Finish(true);
    } catch (...) {
        try {
            if (publication.published) publication.published->Finish(false);
        } catch (...) {
        }
        try {
            publication.output.SyncFolder();
        } catch (...) {
        }
        throw;
    }
    publication.output.SyncFolder();
}

// The customer index, then the chosen lists and, with sheets, every sheet, as one run: the index's walk
// finds the records of each code for the sheets.
void RunIndexAndAfter(Publication& publication, const Step1Options& options, bool sheets) {
    AsARun(publication, [&] {
        const std::vector<Page> lists = ListPages(options);
        const auto walks = std::make_shared<SharedWalks>(lists);
        PageRun run(publication);
        MakePage(run, CustomerIndex(), *walks);
        PageJobs jobs = ListJobs(publication, lists, walks);
        BeginPages(publication, lists, sheets);
        if (sheets) AddSheetJobs(publication.customerList, 0, walks, jobs);
        ComposeInOrder(run, jobs);
    });
}

} // namespace

void RunStep1(Publication& publication, const Step1Options& options) {
    RunIndexAndAfter(publication, options, false);
}

void RunStep2(Publication& publication) {
    AsARun(publication, [&] {
        BeginPages(publication, {}, true);
        const CustomerList& list = publication.customerList;
        if (list.Count() == 0) return;
        // The first sheet is made here: its gathering walk reads the table as this run left it, and is
        // where a failure to read CUST_CODE is met. The others only read what it gathered.
        const auto walks = std::make_shared<SharedWalks>();
        PageRun run(publication);
        MakePage(run, CustomerSheet(list.entries[0]), *walks);
        PageJobs jobs;
        AddSheetJobs(list, 1, walks, jobs);
        ComposeInOrder(run, jobs);
    });
}

void RunBothSteps(Publication& publication, const Step1Options& options) {
    RunIndexAndAfter(publication, options, true);
}

} // namespace veldra
