// The Step 1 and Step 2 runs, and saving through the output folder with progress reports.
#include "publish/Publication.h"

#include <memory>

#include "platform/TextFile.h"
#include "publish/PageJobs.h"

namespace veldra {

void Publication::Save(std::string_view fileName) const {
    Place(output.Prepare(pageBuffer, fileName), fileName);
}

void Publication::Save(const std::vector<std::string>& lines, std::string_view fileName) const {
    Place(output.Prepare(lines, fileName), fileName);
}

void Publication::Place(PreparedFile file, std::string_view fileName) const {
    if (preparedSaves) {
        preparedSaves->files.push_back({std::move(file), std::string(fileName)});
        return;
    }
    file.Commit();
    ReportWritten(fileName);
}

void Publication::ReportWritten(std::string_view fileName) const {
    if (progress && progress->fileWritten) progress->fileWritten(fileName);
}

void Publication::Walked(std::size_t records) const {
    if (progress && progress->recordsWalked) progress->recordsWalked(records);
}

namespace {

struct StockPage {
    int group;
    const char* title;
};

// The five stock lists, in the order they are written.
constexpr StockPage kStockPages[] = {
    {51, "Servo motor REPlacement Stock"},   {55, "Servo Drive REPlacement Stock"},
    {61, "Stepper motor REPlacement stock"}, {65, "Stepper Drive REPlacement Stock"},
    {90, "----- Special offers ----- "},
};

// The chosen lists as page jobs: they need nothing of each other. Every list reads the customer list
// in its order; sorted here, it is only read by the jobs.
PageJobs ListJobs(Publication& publication, const Step1Options& options) {
    PageJobs jobs;
    if (options.openRepairs) jobs.emplace_back(MakeOpenRepairFile);
    if (options.allRepairs) jobs.emplace_back(MakeAllRepairFile);
    if (options.stock) {
        std::vector<std::int32_t> codes;
        for (const StockPage& page : kStockPages) codes.push_back(page.group);
        const auto groups = std::make_shared<StockGroups>(std::move(codes));
        for (const StockPage& page : kStockPages) {
            jobs.emplace_back(
                [page, groups](Publication& job) { MakeStockFile(job, page.group, page.title, *groups); });
        }
    }
    if (!jobs.empty()) publication.customerList.Sort();
    return jobs;
}

} // namespace

void RunStep1(Publication& publication, const Step1Options& options) {
    MakeCustomerIndex(publication);
    ComposeInOrder(publication, ListJobs(publication, options));
}

void RunStep2(Publication& publication) {
    MakeCustomerSheets(publication);
}

void RunBothSteps(Publication& publication, const Step1Options& options) {
    CodeRecords records = MakeCustomerIndex(publication);
    PageJobs jobs = ListJobs(publication, options);
    AddCustomerSheetJobs(publication.customerList, std::move(records), jobs);
    ComposeInOrder(publication, jobs);
}

} // namespace veldra
