// The Step 1 and Step 2 runs, and saving through the output folder with progress reports.
#include "publish/Publication.h"

#include "platform/TextFile.h"
#include "publish/SideBySide.h"

namespace veldra {

void Publication::Save(std::string_view fileName) const {
    if (savesInPlace > 0) {
        --savesInPlace;
        return;
    }
    Place(output.Prepare(pageBuffer, fileName), fileName, pageBuffer.Size());
}

void Publication::Save(const std::vector<std::string>& lines, std::string_view fileName) const {
    if (savesInPlace > 0) {
        --savesInPlace;
        return;
    }
    std::size_t bytes = 0;
    for (const std::string& line : lines) bytes += line.size() + 2;
    Place(output.Prepare(lines, fileName), fileName, bytes);
}

void Publication::Place(PreparedFile file, std::string_view fileName, std::size_t bytes) const {
    if (preparedSaves) {
        preparedSaves->files.push_back({std::move(file), std::string(fileName), bytes});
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

// The chosen lists as page jobs: they need nothing of each other. Every list reads the customer list
// in its order; sorted here, it is only read by the jobs.
PageJobs ListJobs(Publication& publication, const Step1Options& options) {
    PageJobs jobs;
    if (options.openRepairs) jobs.emplace_back(MakeOpenRepairFile);
    if (options.allRepairs) jobs.emplace_back(MakeAllRepairFile);
    if (options.stock) AddStockListJobs(jobs);
    if (!jobs.empty()) publication.customerList.Sort();
    return jobs;
}

// A run first removes what killed runs left in the folder, and ends, with sync, with the names it put in
// place on the disk, also when it fails (its own failure is then the one told).
template <typename Run> void AsARun(Publication& publication, Run&& run) {
    publication.output.RemoveLeftovers();
    try {
        run();
    } catch (...) {
        try {
            publication.output.SyncFolder();
        } catch (...) {
        }
        throw;
    }
    publication.output.SyncFolder();
}

} // namespace

void RunStep1(Publication& publication, const Step1Options& options) {
    AsARun(publication, [&] {
        MakeCustomerIndex(publication);
        ComposeInOrder(publication, ListJobs(publication, options));
    });
}

void RunStep2(Publication& publication) {
    AsARun(publication, [&] { MakeCustomerSheets(publication); });
}

void RunBothSteps(Publication& publication, const Step1Options& options) {
    AsARun(publication, [&] {
        CodeRecords records = MakeCustomerIndex(publication);
        PageJobs jobs = ListJobs(publication, options);
        AddCustomerSheetJobs(publication.customerList, std::move(records), jobs);
        ComposeInOrder(publication, jobs);
    });
}

} // namespace veldra
