// The record of what the publisher wrote into an output folder, kept there as one hidden file, and a
// run's use of it: files whose bytes are on disk already are left alone, pages whose inputs are as
// recorded are not composed again, and files an earlier run wrote and this one did not are stale.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/Table.h"
#include "platform/FileIdentity.h"
#include "publish/pages/CustomerList.h"
#include "publish/run/ContentHash.h"
#include "publish/run/OutputFolder.h"

namespace veldra {

inline constexpr std::string_view kPublishedRecordName = ".veldra-published";

// One of the files a composition of pages saved, in its order, for the record.
struct ComposedFile {
    std::string name;
    std::uint64_t size = 0;
    Hash128 hash;

    bool operator==(const ComposedFile&) const = default;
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

    bool operator==(const PagePart&) const = default;
};

// A file as the publisher left it.
struct PublishedFile {
    std::uint64_t size = 0;
    Hash128 hash;
    FileIdentity identity;

    bool operator==(const PublishedFile&) const = default;
};

struct PublishedRecord {
    std::map<std::string, PublishedFile> files;
    // Of a file composed in parts: where each part lies in it, in order.
    std::map<std::string, std::vector<PagePart>> parts;
    // The files each composition saved, by the hash of what it read.
    std::map<Hash128, std::vector<ComposedFile>> compositions;
    // Of a run that composed or kept every composition recorded: the hash of all that the pages read
    // (the settings, every record, the customer list). When a run's is the same, every page's inputs are
    // those recorded for it.
    std::optional<Hash128> allInputs;

    // A version line, a line per file, per part of a file and per composed file, then a line with the
    // hash of the lines before it.
    std::string Text() const;
    // Records equal in all that their text holds (and the identities' sizes) have the same text.
    bool operator==(const PublishedRecord&) const = default;
    // Nothing when the text is damaged or of another version.
    static std::optional<PublishedRecord> Parse(std::string_view text);
};

// The record file of an output folder as read: its text, and the record when the text is one.
struct RecordFile {
    std::string text;
    std::optional<PublishedRecord> record;

    // A missing or unreadable file reads as empty, as does a damaged or foreign one as a record.
    static RecordFile Read(const std::filesystem::path& folder);
};

// A file kept as it is on disk, with what the record says of it.
struct KeptFile {
    ComposedFile file;
    FileIdentity identity;
};

// What a run does with the record of its output folder. The run's thread makes it before the pages and
// alone tells it what was put in place; the page jobs only ask it (Unchanged, Kept), which reads the
// record as it was before the run and the disk, so the answer is the same on any thread and at any time
// of the run.
class PublishedRun {
public:
    // Reads the record; a missing, damaged or foreign one is taken as empty and written anew.
    PublishedRun(const OutputFolder& output, bool changedOnly, bool removeStale);
    // With the record read already (RecordFile::Read of the output folder).
    PublishedRun(const OutputFolder& output, bool changedOnly, bool removeStale, RecordFile read);

    // Whether the folder held a record of earlier runs (one that could be read): without one no file is
    // known to be stale.
    bool HadRecord() const { return hadRecord_; }
    // Whether files whose bytes are on disk already are left alone (else every file is written).
    bool ChangedOnly() const { return changedOnly_; }

    // Before the pages: what every page's inputs begin with (the program, the regional settings, the
    // repair table's columns), the customer list, and the last page of the run, which is always composed
    // so that the page buffer ends as it would. The records are hashed on up to threads side by side.
    void BeginPages(const Table& repairs, const CustomerList& list, std::string lastPage,
                    std::size_t threads);
    // A list's inputs: these columns of every record (see ListInputs in Publication.h). Asked of any
    // thread; each set of columns is hashed once a run.
    std::optional<Hash128> ListInputs(const Table& repairs, std::string_view page,
                                      const std::vector<std::string_view>& columns,
                                      bool readsCustomers) const;
    // Of a list of every record, what each of its parts reads (see kListPartPositions), as a hash: these
    // columns of the part's records, the customer list when the list reads it, the settings. Nothing
    // when ListInputs gives nothing.
    std::optional<std::vector<Hash128>> PartInputs(const Table& repairs, std::string_view page,
                                                   const std::vector<std::string_view>& columns,
                                                   bool readsCustomers) const;
    // The parts of a file as the record has it (none when it has none).
    std::span<const PagePart> PartsOf(std::string_view name) const;
    // A page's inputs that reads a customer list entry and the whole of these records (by position): the
    // settings and the table's columns, the entry, the bytes of each record. Asked of any thread.
    std::optional<Hash128> EntryInputs(const Table& repairs, std::string_view page, std::string_view entry,
                                       std::span<const std::uint32_t> records) const;
    // A page's inputs as recorded, when all that the pages read is as it was then: they need not be hashed.
    std::optional<Hash128> RecordedInputs(std::string_view page) const;

    // With ChangedOnly: the identity of the file at path when it holds these bytes, as recorded and not
    // touched since, or else as read back.
    std::optional<FileIdentity> Unchanged(std::string_view name, const std::filesystem::path& path,
                                          std::uint64_t size, const Hash128& hash,
                                          const std::vector<std::string_view>& pieces) const;
    // With ChangedOnly: the files of a composition with these inputs, when every one is on disk as that
    // composition saved it and untouched since: composing it again would give them. Never for the run's
    // last page.
    std::optional<std::vector<KeptFile>> Kept(const Hash128& inputs, std::string_view page) const;

    // The run's thread: a file now in its place, written or kept, with its parts when it was composed
    // in parts (a file kept with its composition keeps the parts recorded).
    void PutInPlace(const std::string& name, const std::filesystem::path& path, std::uint64_t size,
                    const Hash128& hash, const std::optional<FileIdentity>& kept,
                    std::vector<PagePart> parts);
    // The run's thread: every file of a composition is in place.
    void Composed(const Hash128& inputs, std::vector<ComposedFile> files);

    // After the pages, also after a failure: when every page was made, the files of the record that
    // this run did not write are stale (removed with removeStale, and then dropped from the record);
    // the record is saved when it changed. Throws the save's failure.
    void Finish(bool allPages);

    struct Counts {
        std::size_t changed = 0, unchanged = 0, stale = 0, removed = 0;
    };
    const Counts& Tally() const { return counts_; }

private:
    // The hash of each record's bytes, by position, made by the first page to ask (any thread).
    const std::vector<Hash128>& RecordHashes(const Table& repairs) const;
    // Once, at the end: the run's compositions in order, and what the run did not put in place as the
    // record had it.
    void CarryOver();

    const OutputFolder& output_;
    bool changedOnly_, removeStale_;
    bool hadRecord_ = false;
    std::string loadedText_;   // the record file as read, to save it only when it changed
    PublishedRecord previous_; // as the run found it
    PublishedRecord next_;     // what the run put in place and composed, then as the run leaves it
    // The compositions of the run as it made them: put in order once, at the end, as a tree's
    // insertions in no order cost the thread that puts files in place more than the files do.
    std::vector<std::pair<Hash128, std::vector<ComposedFile>>> composedInRun_;
    bool carriedOver_ = false;
    bool onlyThisRunsCompositions_ = false; // once every page was made: none kept of runs before
    std::set<std::string> placed_;
    std::string sheetPrefix_;
    // Whether the bytes of the records tell all the pages read of them: not when a column read holds
    // memo pointers, whose text may change while they stay.
    bool judgesRecords_ = false;
    Hash128 customers_;
    Hash128 allInputs_;
    bool begun_ = false;
    bool allInputsAsRecorded_ = false;
    std::map<std::string, Hash128, std::less<>> recordedInputs_; // of each page, by its name
    struct ColumnsHash;
    std::shared_ptr<ColumnsHash> ColumnsHashOf(const Table& repairs,
                                               const std::vector<std::string_view>& columns) const;
    std::string ListKey(std::string_view page, bool readsCustomers) const;
    std::shared_ptr<ColumnsHash> recordHashesOnce_; // guards recordHashes_
    mutable std::vector<Hash128> recordHashes_;
    mutable std::mutex columnsMutex_;
    mutable std::map<std::string, std::shared_ptr<ColumnsHash>> columnsHashes_; // by the columns' names
    std::string lastPage_;
    Counts counts_;
};

} // namespace veldra
