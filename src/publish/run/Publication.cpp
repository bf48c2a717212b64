// Saving through the output folder with the record and progress reports, and keeping what is unchanged.
#include "publish/run/Publication.h"

#include <fstream>

#include "platform/TextFile.h"
#include "publish/run/PublishedRecord.h"

namespace veldra {

namespace {

// Saves a file of these bytes: with a record, its hash is taken and, with changed-only, a file on disk
// that holds them already is kept instead of written; prepare writes it.
template <typename Prepare>
void SaveBytes(PageRun& run, const std::vector<std::string_view>& pieces, std::size_t bytes,
               std::string_view fileName, std::vector<PagePart> parts, Prepare&& prepare) {
    const Publication& publication = run.publication;
    SavedFile saved{.name = std::string(fileName), .bytes = bytes};
    if (publication.published) {
        saved.parts = std::move(parts);
        saved.hash = HashOf(pieces);
        // Noted before the skip below, so the composition also lists the files a repeated job does
        // not write again.
        run.composing.push_back({saved.name, bytes, saved.hash});
    }
    if (run.savesInPlace > 0) {
        --run.savesInPlace;
        return;
    }
    if (publication.published && publication.published->ChangedOnly())
        saved.kept = publication.published->Unchanged(fileName, publication.output.PathOf(fileName), bytes,
                                                      saved.hash, pieces);
    // Prepare runs only for a file that is not kept. An empty file member later tells PutInPlace
    // that there is nothing to commit.
    if (!saved.kept) saved.file.emplace(prepare());
    run.Place(std::move(saved));
}

} // namespace

void PageRun::Save(std::string_view fileName, std::vector<PagePart> parts) {
    const PageBuffer& pageBuffer = publication.pageBuffer;
    bufferSavedAs_ = fileName; // before the file is in place: nothing can fail after
    savedVersion_ = pageBuffer.Version();
    savedSize_ = pageBuffer.Size();
    try {
        SaveBytes(*this, pageBuffer.Pieces(), pageBuffer.Size(), fileName, std::move(parts),
                  [&] { return publication.output.Prepare(pageBuffer, fileName); });
    } catch (...) {
        // A failed save must not leave a name behind, or PageBufferSavedAs would offer a file that
        // does not hold the buffer.
        bufferSavedAs_.clear();
        throw;
    }
}

std::string_view PageRun::PageBufferSavedAs() const {
    const PageBuffer& pageBuffer = publication.pageBuffer;
    // Version and size are both compared with those noted at the save; a difference in either
    // means the name no longer answers for the buffer.
    if (pageBuffer.Version() != savedVersion_ || pageBuffer.Size() != savedSize_) return {};
    return bufferSavedAs_;
}

void PageRun::Save(const std::vector<std::string>& lines, std::string_view fileName) {
    // Held here until SaveBytes returns, since the pieces and the prepare call only refer to it.
    const std::string text = JoinLines(lines);
    SaveBytes(*this, {std::string_view(text)}, text.size(), fileName, {},
              [&] { return publication.output.PrepareBytes(text, fileName); });
}

void PageRun::Place(SavedFile saved) {
    if (preparedSaves_) {
        preparedSaves_->files.push_back(std::move(saved));
        return;
    }
    PutInPlace(saved);
}

void PageRun::PutInPlace(SavedFile& saved) {
    // The commit comes first: for a file that was not kept, the record takes its identity from
    // what is on disk at the path, and a commit that throws leaves nothing recorded or reported.
    if (saved.file) saved.file->Commit();
    PublishedRun* const published = publication.published;
    const OutputFolder& output = publication.output;
    if (published) {
        published->PutInPlace(saved.name, output.PathOf(saved.name), saved.bytes, saved.hash, saved.kept,
                              std::move(saved.parts));
        // The composition is recorded with its last file, so the record never learns of it before
        // its files are in place.
        if (saved.endsInputs) published->Composed(*saved.endsInputs, std::move(saved.composition));
    }
    publication.ReportWritten(saved.name);
}

std::optional<Hash128> ListInputs(const Publication& publication, std::string_view page,
                                  const std::vector<std::string_view>& columns, bool readsCustomers) {
    if (!publication.published) return std::nullopt;
    // When the run's inputs as a whole are as recorded, this gives the page's recorded hash and no
    // column is hashed.
    return publication.published->ListInputs(publication.repairs, page, columns, readsCustomers);
}

bool PageRun::KeepsComposed(const std::optional<Hash128>& inputs, std::string_view page) {
    PublishedRun* const published = publication.published;
    composing.clear();
    std::optional<std::vector<KeptFile>> kept;
    // All or nothing: one file of the composition that is missing, not writable or changed on disk
    // has the whole page composed again. The run's last page is never kept.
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
        // The parts are copied from the previous record, because a file put in place without parts
        // loses those recorded for it.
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

void PageRun::TakeKeptPage() {
    if (keptPage.empty()) return;
    PageBuffer& pageBuffer = publication.pageBuffer;
    // Emptied before the read, so a second call does nothing, even when the file could not be
    // read.
    const std::string page = std::exchange(keptPage, {});
    std::ifstream in(publication.output.PathOf(page), std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    if (!in && !in.eof()) return; // gone meanwhile: nothing better to show
    pageBuffer.Clear();
    // Splits at each CRLF without keeping it: "a\r\nb\r\n" gives "a" at 0 and "b" at 3, then begin
    // is 6, the size, and no empty line follows. A last line without a break is added too.
    for (std::size_t begin = 0; begin < bytes.size();) {
        const std::size_t end = bytes.find("\r\n", begin);
        pageBuffer.Add(
            std::string_view(bytes).substr(begin, (end == std::string::npos ? bytes.size() : end) - begin));
        begin = end == std::string::npos ? bytes.size() : end + 2;
    }
}

void PageRun::Composed(const std::optional<Hash128>& inputs) {
    PublishedRun* const published = publication.published;
    if (!published || !inputs) return;
    std::vector<ComposedFile> files = std::exchange(composing, {});
    if (!preparedSaves_) {
        published->Composed(*inputs, std::move(files));
    } else if (!preparedSaves_->files.empty()) {
        // In a page job the files are not in place yet, so the last one carries the composition to
        // PutInPlace. With no file left to place, nothing is recorded.
        SavedFile& last = preparedSaves_->files.back();
        last.endsInputs = inputs;
        last.composition = std::move(files);
    }
}

void Publication::ReportWritten(std::string_view fileName) const {
    if (progress && progress->fileWritten) progress->fileWritten(fileName);
}

void Publication::Walked(std::size_t records) const {
    // VisitRecords calls this at multiples of 65,536: a walk of 150,000 records reports 65,536 and
    // 131,072, but not its end.
    if (progress && progress->recordsWalked) progress->recordsWalked(records);
}

} // namespace veldra
