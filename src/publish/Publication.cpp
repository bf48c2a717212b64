// The Step 1 and Step 2 runs, and saving through the output folder with progress reports.
#include "publish/Publication.h"

#include <fstream>

#include "platform/Collation.h"
#include "platform/TextFile.h"
#include "platform/TextRoutines.h"
#include "publish/PublishedRecord.h"
#include "publish/SideBySide.h"

namespace veldra {

namespace {

// Saves a file of these bytes: with a record, its hash is taken and, with changed-only, a file on disk
// that holds them already is kept instead of written; prepare writes it.
template <typename Prepare>
void SaveBytes(const Publication& publication, const std::vector<std::string_view>& pieces, std::size_t bytes,
               std::string_view fileName, std::vector<PagePart> parts, Prepare&& prepare) {
    SavedFile saved{.name = std::string(fileName), .bytes = bytes};
    if (publication.published) {
        saved.parts = std::move(parts);
        saved.hash = HashOf(pieces);
        publication.composing.push_back({saved.name, bytes, saved.hash});
    }
    if (publication.savesInPlace > 0) {
        --publication.savesInPlace;
        return;
    }
    if (publication.published && publication.published->ChangedOnly())
        saved.kept = publication.published->Unchanged(fileName, publication.output.PathOf(fileName), bytes,
                                                      saved.hash, pieces);
    if (!saved.kept) saved.file.emplace(prepare());
    publication.Place(std::move(saved));
}

} // namespace

void Publication::Save(std::string_view fileName, std::vector<PagePart> parts) const {
    SaveBytes(*this, pageBuffer.Pieces(), pageBuffer.Size(), fileName, std::move(parts),
              [&] { return output.Prepare(pageBuffer, fileName); });
}

void Publication::Save(const std::vector<std::string>& lines, std::string_view fileName) const {
    const std::string text = JoinLines(lines);
    SaveBytes(*this, {std::string_view(text)}, text.size(), fileName, {},
              [&] { return output.PrepareBytes(text, fileName); });
}

void Publication::Place(SavedFile saved) const {
    if (preparedSaves) {
        preparedSaves->files.push_back(std::move(saved));
        return;
    }
    PutInPlace(saved);
}

void Publication::PutInPlace(SavedFile& saved) const {
    if (saved.file) saved.file->Commit();
    if (published) {
        published->PutInPlace(saved.name, output.PathOf(saved.name), saved.bytes, saved.hash, saved.kept,
                              std::move(saved.parts));
        if (saved.endsInputs) published->Composed(*saved.endsInputs, std::move(saved.composition));
    }
    ReportWritten(saved.name);
}

std::optional<Hash128> ListInputs(const Publication& publication, std::string_view page,
                                  const std::vector<std::string_view>& columns, bool readsCustomers) {
    if (!publication.published) return std::nullopt;
    return publication.published->ListInputs(publication.repairs, page, columns, readsCustomers);
}

bool Publication::KeepsComposed(const std::optional<Hash128>& inputs, std::string_view page) const {
    composing.clear();
    std::optional<std::vector<KeptFile>> kept;
    if (published && inputs) kept = published->Kept(*inputs, page);
    if (!kept) {
        // A page is composed: what it leaves in the buffer, or meets before it touches the buffer, follows
        // the page before it.
        TakeKeptPage();
        return false;
    }
    keptPage = std::string(page);
    for (const KeptFile& file : *kept) {
        composing.push_back(file.file);
        if (savesInPlace > 0) {
            --savesInPlace;
            continue;
        }
        const std::span<const PagePart> parts = published->PartsOf(file.file.name);
        Place({.name = file.file.name,
               .bytes = file.file.size,
               .hash = file.file.hash,
               .kept = file.identity,
               .parts = {parts.begin(), parts.end()}});
    }
    Composed(inputs);
    return true;
}

void Publication::TakeKeptPage() const {
    if (keptPage.empty()) return;
    const std::string page = std::exchange(keptPage, {});
    std::ifstream in(output.PathOf(page), std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    if (!in && !in.eof()) return; // gone meanwhile: nothing better to show
    pageBuffer.Clear();
    for (std::size_t begin = 0; begin < bytes.size();) {
        const std::size_t end = bytes.find("\r\n", begin);
        pageBuffer.Add(
            std::string_view(bytes).substr(begin, (end == std::string::npos ? bytes.size() : end) - begin));
        begin = end == std::string::npos ? bytes.size() : end + 2;
    }
}

void Publication::Composed(const std::optional<Hash128>& inputs) const {
    if (!published || !inputs) return;
    std::vector<ComposedFile> files = std::exchange(composing, {});
    if (!preparedSaves) {
        published->Composed(*inputs, std::move(files));
    } else if (!preparedSaves->files.empty()) {
        SavedFile& last = preparedSaves->files.back();
        last.endsInputs = inputs;
        last.composition = std::move(files);
    }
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

// The last page a run composes, which it always composes (see PublishedRun::BeginPages).
std::string LastPage(const Publication& publication, const Step1Options& options, bool sheets) {
    const CustomerList& list = publication.customerList;
    if (sheets && list.Count() > 0) return "Z" + std::string(SplitEntry(list.entries.back()).code) + ".htm";
    if (options.stock) return "REP_90_Stock.htm";
    if (options.allRepairs) return "ZAllRepairs.htm";
    if (options.openRepairs) return "ZOpenRepairs.htm";
    return "ZRepIndex.htm";
}

void BeginPages(Publication& publication, const Step1Options& options, bool sheets) {
    if (publication.published)
        publication.published->BeginPages(publication.repairs, publication.customerList,
                                          LastPage(publication, options, sheets));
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
    publication.output.RemoveLeftovers();
    try {
        run();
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

} // namespace

void RunStep1(Publication& publication, const Step1Options& options) {
    AsARun(publication, [&] {
        MakeCustomerIndex(publication);
        PageJobs jobs = ListJobs(publication, options);
        BeginPages(publication, options, false);
        ComposeInOrder(publication, jobs);
    });
}

void RunStep2(Publication& publication) {
    AsARun(publication, [&] {
        BeginPages(publication, {}, true);
        MakeCustomerSheets(publication);
    });
}

void RunBothSteps(Publication& publication, const Step1Options& options) {
    AsARun(publication, [&] {
        CodeRecords records = MakeCustomerIndex(publication);
        PageJobs jobs = ListJobs(publication, options);
        BeginPages(publication, options, true);
        AddCustomerSheetJobs(publication.customerList, std::move(records), jobs);
        ComposeInOrder(publication, jobs);
    });
}

} // namespace veldra
