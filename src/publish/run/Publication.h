// What a publishing run works on, and the Step 1 and Step 2 runs that the window and the command line share.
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
#include "publish/run/CodeRecords.h"
#include "publish/run/ContentHash.h"
#include "publish/pages/CustomerList.h"
#include "publish/run/OutputFolder.h"
#include "publish/pages/PageBuffer.h"
#include "publish/pages/TextKeyed.h"

namespace veldra {

// Told of every file a run has written and, now and then, of the records walked.
struct Progress {
    std::function<void(std::string_view fileName)> fileWritten;
    std::function<void(std::size_t records)> recordsWalked;
};

struct PreparedSaves;
struct Publication;
struct SavedFile;
class PublishedRun;

// One of the files a composition of pages saved, in its order, for the record (see PublishedRun).
struct ComposedFile {
    std::string name;
    std::uint64_t size = 0;
    Hash128 hash;
};

// A list of every record is composed in parts of this many record positions (see ListParts), and what
// it reads is hashed a part at a time.
inline constexpr std::size_t kListPartPositions = 4096;

// A part of a page composed in parts, as the page's file holds it: what the part read, where its bytes lie
// in the file, how many page lines they are, and their hash.
struct PagePart {
    Hash128 inputs;
    std::uint64_t offset = 0, size = 0, lines = 0;
    Hash128 hash;
};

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
    // Pages composed side by side: 0 with one worker per core, 1 one page after the other, with no
    // worker threads and every walk as the pages read.
    unsigned jobs = 0;
    // The first saves of a job that the side-by-side path has already put in place: composed again, they
    // are not written again.
    mutable std::size_t savesInPlace = 0;
    // Set when the run keeps the record of what it wrote (see PublishedRun): files whose bytes are on
    // disk already may be left alone, and pages whose inputs are as recorded not composed again.
    PublishedRun* published = nullptr;
    // The files saved since the composition in hand began (see KeepsComposed), with a record.
    mutable std::vector<ComposedFile> composing{};
    // The last page kept since the page buffer was last composed: its file holds what the buffer would,
    // and is read into it when the buffer is next looked at (see TakeKeptPage).
    mutable std::string keptPage{};

    bool OneAfterTheOther() const { return jobs == 1; }

    // The page buffer, with where its parts lie when it was composed in parts.
    void Save(std::string_view fileName, std::vector<PagePart> parts = {}) const;
    void Save(const std::vector<std::string>& lines, std::string_view fileName) const;
    // Puts a saved file in its place, or leaves it to the run for a page job.
    void Place(SavedFile saved) const;
    // On the run's thread: puts the file in place (throws as the save does), then records and reports it.
    void PutInPlace(SavedFile& saved) const;
    void ReportWritten(std::string_view fileName) const; // a file now in its place

    // A composition of pages begins: with a record, when its files are on disk as a composition with
    // these inputs saved them, they are kept as they are (reported as saved) and true tells the caller to
    // compose nothing. Else the caller composes and saves, then calls Composed with the same inputs.
    // Without inputs (no record, or inputs that cannot be told) nothing is kept and nothing recorded.
    bool KeepsComposed(const std::optional<Hash128>& inputs, std::string_view page) const;
    void Composed(const std::optional<Hash128>& inputs) const;
    // Reads the kept page into the page buffer, so that it is as composing every page would leave it.
    void TakeKeptPage() const;
    // Reports a walk's progress; called every kWalkReportInterval records.
    void Walked(std::size_t records) const;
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

// The columns of the repair table that the pages read: a reading of it needs to keep no others.
inline const std::vector<std::string> kRepairColumnsRead = {
    "MOB_NBR",    "CUST_CODE",  "UNIT_TYPE", "CUST_REF",  "ONTV_DATE", "OK_TO_REP", "REP_DATE",  "I_CODE",
    "O_REP_STAT", "R_REP_STAT", "SERIAL",    "UNIT_DATE", "SHEET",     "QUANTITY",  "UNIT_PRICE"};

// The page families.
// cust.txt, ZRepIndex.htm; returns the records of each code that its walk found.
CodeRecords MakeCustomerIndex(Publication& publication);
void MakeOpenRepairFile(Publication& publication); // ZOpenRepairs.htm
void MakeAllRepairFile(Publication& publication);  // ZAllRepairs.htm
// The five stock lists as page jobs, in the order they are written: 51, 55, 61, 65, 90.
void AddStockListJobs(PageJobs& jobs);
void MakeCustomerSheets(Publication& publication); // Z<code>.htm per entry
// The sheets of the list as page jobs, a few sheets to a job, from the records of each code that a walk
// of the same reading of the repair table found.
void AddCustomerSheetJobs(const CustomerList& list, CodeRecords records, PageJobs& jobs);

} // namespace veldra
