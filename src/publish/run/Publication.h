// What a publishing run works on (its tables, output folder and options), and the saves of the pages a
// thread makes in it: each file put in its place, or left for the run to put in place, and recorded when
// the run keeps the record.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/Table.h"
#include "platform/TextFile.h"
#include "publish/pages/CustomerList.h"
#include "publish/pages/PageBuffer.h"
#include "publish/run/ContentHash.h"
#include "publish/run/OutputFolder.h"
#include "publish/run/PublishedRecord.h"

namespace veldra {

// Told of every file a run has written and, now and then, of the records walked.
struct Progress {
    std::function<void(std::string_view fileName)> fileWritten;
    std::function<void(std::size_t records)> recordsWalked;
};

class PublishedRun;

// A file a page saved, to be put in place in the run's order, with the name to report.
struct SavedFile {
    std::optional<PreparedFile> file{}; // nothing: the file on disk holds its bytes already (kept)
    std::string name{};
    std::size_t bytes = 0;
    Hash128 hash{};                          // of its bytes, with a record
    std::optional<FileIdentity> kept{};      // the kept file as it is on disk
    std::vector<PagePart> parts{};           // of a page composed in parts, with a record
    std::optional<Hash128> endsInputs{};     // the last file of a composition with these inputs
    std::vector<ComposedFile> composition{}; // ... whose files these are
};

// The files a page job has saved, in the order it saved them.
struct PreparedSaves {
    std::vector<SavedFile> files;
};

// What the window or the command line gives a run: the tables, the customer list, the page buffer, the
// output folder and the options. A page job is given one of its own, with a reader of the repair table
// and a page buffer of its own.
struct Publication {
    Table& repairs;   // Table1
    Table& customers; // Table2
    CustomerList& customerList;
    PageBuffer& pageBuffer;
    OutputFolder output;
    const Progress* progress = nullptr;
    // Pages composed side by side: 0 with one worker per core, 1 one page after the other, with no
    // worker threads and every walk as the pages read.
    unsigned jobs = 0;
    // Set when the run keeps the record of what it wrote (see PublishedRun): files whose bytes are on
    // disk already may be left alone, and pages whose inputs are as recorded not composed again.
    PublishedRun* published = nullptr;

    bool OneAfterTheOther() const { return jobs == 1; }
    void ReportWritten(std::string_view fileName) const; // a file now in its place
    // Reports a walk's progress; called every kWalkReportInterval records.
    void Walked(std::size_t records) const;
};

// The pages one thread makes in a run, as they are saved: the publication they are made on, and the
// run's state between its pages.
class PageRun {
public:
    // preparedSaves is set for a page job: its saves are written, then left for the run to put in place
    // in order.
    explicit PageRun(Publication& on, PreparedSaves* preparedSaves = nullptr)
        : publication(on), preparedSaves_(preparedSaves) {}

    Publication& publication;

    // The page buffer, with where its parts lie when it was composed in parts.
    void Save(std::string_view fileName, std::vector<PagePart> parts = {});
    void Save(const std::vector<std::string>& lines, std::string_view fileName);
    // Puts a saved file in its place, or leaves it to the run for a page job.
    void Place(SavedFile saved);
    // On the run's thread: puts the file in place (throws as the save does), then records and reports it.
    void PutInPlace(SavedFile& saved);

    // A composition of pages begins: with a record, when its files are on disk as a composition with
    // these inputs saved them, they are kept as they are (reported as saved) and true tells the caller to
    // compose nothing. Else the caller composes and saves, then calls Composed with the same inputs.
    // Without inputs (no record, or inputs that cannot be told) nothing is kept and nothing recorded.
    bool KeepsComposed(const std::optional<Hash128>& inputs, std::string_view page);
    void Composed(const std::optional<Hash128>& inputs);
    // Reads the kept page into the page buffer, so that it is as composing every page would leave it.
    void TakeKeptPage();

    // The first saves of a job that the side-by-side path has already put in place: composed again, they
    // are not written again.
    std::size_t savesInPlace = 0;
    // The last page kept since the page buffer was last composed: its file holds what the buffer would,
    // and is read into it when the buffer is next looked at (see TakeKeptPage).
    std::string keptPage{};
    // The files saved since the composition in hand began (see KeepsComposed), with a record.
    std::vector<ComposedFile> composing{};

    // The file the page buffer was last saved as, when the buffer has not changed since: that file then
    // holds what the buffer does. Empty otherwise.
    std::string_view PageBufferSavedAs() const;

private:
    PreparedSaves* preparedSaves_;
    // The page buffer's last save: the file's name, and the buffer's version and size then.
    std::string bufferSavedAs_{};
    std::uint64_t savedVersion_ = 0;
    std::size_t savedSize_ = 0;
};

inline constexpr std::size_t kWalkReportInterval = 1 << 16;

// What a list reads, as a hash for KeepsComposed: these columns of every record of the repair table, the
// customer list when it reads it, the settings. Nothing without a record, or when a column is missing
// (the list meets that as it reads).
std::optional<Hash128> ListInputs(const Publication& publication, std::string_view page,
                                  const std::vector<std::string_view>& columns, bool readsCustomers);

// The rest of a walk: visits the current record and each following one until Eof, reporting progress.
// A walk begins with First, which each page family calls where its page has it.
template <typename Visit> void VisitRecords(const Publication& publication, Table& table, Visit&& visit) {
    for (std::size_t walked = 1; !table.Eof(); table.Next(), ++walked) {
        if (walked % kWalkReportInterval == 0) publication.Walked(walked);
        visit();
    }
}

// Visits the records at the given positions in their order, each made current in turn. They lie far
// apart: each is asked for a few records ahead of its visit.
template <typename Position, typename Visit>
void VisitRecordsAt(Table& table, std::span<const Position> positions, Visit&& visit) {
    constexpr std::size_t kPrefetchAhead = 8;
    for (std::size_t k = 0; k < std::min(kPrefetchAhead, positions.size()); ++k) table.Prefetch(positions[k]);
    for (std::size_t k = 0; k < positions.size(); ++k) {
        if (k + kPrefetchAhead < positions.size()) table.Prefetch(positions[k + kPrefetchAhead]);
        table.MoveTo(positions[k]);
        visit();
    }
}

} // namespace veldra
