// The record file's form, and what a run decides with it.
#include "publish/run/PublishedRecord.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <new>
#include <utility>

#include "data/Table.h"
#include "platform/RegionalSettings.h"
#include "platform/System.h"
#include "platform/TextFile.h"
#include "publish/pages/CustomerList.h"
#include "publish/pages/PageFamilies.h"
#include "publish/run/OnceForAll.h"

namespace veldra {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kVersionLine = "veldra-published 2";
constexpr std::string_view kEnd = "end ";

template <typename Number> std::optional<Number> NumberOf(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// Splits off the first `count` fields separated by single blanks; the rest is the last field (a name,
// which may hold blanks).
bool SplitFields(std::string_view line, std::size_t count, std::vector<std::string_view>& fields) {
    fields.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t blank = line.find(' ');
        if (blank == std::string_view::npos) return false;
        fields.push_back(line.substr(0, blank));
        line.remove_prefix(blank + 1);
    }
    if (line.empty()) return false;
    fields.push_back(line);
    return true;
}

// Whether a file holds exactly these bytes.
bool HoldsBytes(const fs::path& path, const std::vector<std::string_view>& pieces) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string buffer;
    for (std::string_view piece : pieces) {
        buffer.resize(piece.size());
        if (!in.read(buffer.data(), static_cast<std::streamsize>(piece.size())) || buffer != piece)
            return false;
    }
    return in.peek() == std::char_traits<char>::eof();
}

// A file that cannot be opened reads as empty, unless memory ran out: the record, not read, would tell
// no stale file.
std::string ReadWhole(const fs::path& path) {
    errno = 0;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in && errno == ENOMEM) throw std::bad_alloc();
    if (!in) return {};
    std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(0, in.tellg())), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// Whether the file at path is still the one the record names: untouched, or holding its bytes.
bool StillAsRecorded(const fs::path& path, const PublishedFile& file) {
    const std::optional<FileIdentity> identity = IdentityOf(path);
    if (!identity) return false;
    if (*identity == file.identity) return true;
    if (identity->size != file.size) return false;
    return HashOf(ReadWhole(path)) == file.hash;
}

void AddField(std::string& key, std::string_view text) {
    key += std::to_string(text.size());
    key += ':';
    key += text;
}

// What the pages' bytes depend on besides the tables: the program, the collation library and the regional
// settings in force.
std::string ProgramAndSettings() {
    const RegionalSettings& regional = Regional();
    const std::string services = system::ServicesVersion();
    std::string key;
    for (std::string_view part :
         {std::string_view("veldra " VELDRA_VERSION), std::string_view(services),
          std::string_view(regional.dateLocale), std::string_view(regional.numberLocale),
          std::string_view(regional.collationLocale), std::string_view(regional.shortDatePattern),
          std::string_view(regional.longTimePattern), std::string_view(regional.amDesignator),
          std::string_view(regional.pmDesignator), std::string_view(regional.decimalSeparator),
          std::string_view(regional.thousandSeparator)})
        AddField(key, part);
    AddField(key, std::to_string(regional.codePage));
    if (PageTexts() == RowTexts::ForHtml) AddField(key, "texts for HTML"); // else as every run before
    return key;
}

// How a table's bytes are read: its columns and the code page of its texts.
std::string ReadingOf(const Table& table) {
    std::string key;
    for (const FieldDef& field : table.Fields()) {
        AddField(key, field.name);
        key += field.type;
        for (const std::uint32_t n : {field.offset, field.length, field.decimals})
            AddField(key, std::to_string(n));
        AddField(key, std::to_string(field.nullBit) + "," + std::to_string(field.varLengthBit));
    }
    AddField(key, std::to_string(table.CodePage()));
    return key;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

// The hash of these columns of the records of each part (kListPartPositions positions), each record's
// deletion flag with them, in table order; nothing when a column is missing. Columns whose null or length
// bits live elsewhere in the record take the whole records instead.
std::optional<std::vector<Hash128>> HashesOfColumns(const Table& table,
                                                    const std::vector<std::string_view>& columns) {
    struct Range {
        std::size_t offset = 0, length = 0;
    };
    const std::string_view records = table.RecordsBytes();
    const std::size_t count = table.PositionCount();
    const std::size_t length = count > 0 ? records.size() / count : 0;
    std::vector<Range> ranges = {{0, 1}}; // the deletion flag
    bool wholeRecords = false;
    for (const std::string_view column : columns) {
        const auto field =
            std::find_if(table.Fields().begin(), table.Fields().end(),
                         [&](const FieldDef& def) { return SameNameIgnoringCase(def.name, column); });
        if (field == table.Fields().end()) return std::nullopt;
        ranges.push_back({1 + field->offset, field->length});
        wholeRecords = wholeRecords || field->nullBit >= 0 || field->varLengthBit >= 0 ||
                       1 + field->offset + field->length > length;
    }
    if (wholeRecords) ranges = {{0, length}};
    // Taken in record order, side by side columns as one piece.
    std::sort(ranges.begin(), ranges.end(),
              [](const Range& a, const Range& b) { return a.offset < b.offset; });
    std::vector<Range> pieces;
    for (const Range& range : ranges) {
        if (!pieces.empty() && pieces.back().offset + pieces.back().length >= range.offset)
            pieces.back().length =
                std::max(pieces.back().length, range.offset + range.length - pieces.back().offset);
        else
            pieces.push_back(range);
    }
    const bool whole = pieces.size() == 1 && pieces.front().offset == 0 && pieces.front().length == length;
    std::size_t gatheredLength = 0;
    for (const Range& piece : pieces) gatheredLength += piece.length;
    std::vector<Hash128> hashes;
    hashes.reserve((count + kListPartPositions - 1) / kListPartPositions);
    std::string gathered;
    if (!whole) gathered.reserve(std::min(count, kListPartPositions) * gatheredLength);
    for (std::size_t first = 0; first < count; first += kListPartPositions) {
        const std::size_t end = std::min(count, first + kListPartPositions);
        if (whole) { // the part's records as they lie
            hashes.push_back(HashOf(records.substr(first * length, (end - first) * length)));
            continue;
        }
        gathered.clear();
        for (std::size_t k = first; k < end; ++k) {
            const char* record = records.data() + k * length;
            for (const Range& piece : pieces) gathered.append(record + piece.offset, piece.length);
        }
        hashes.push_back(HashOf(gathered));
    }
    return hashes;
}

// Appends a line of the record, its fields separated by single blanks: numbers, hashes and texts.
class RecordLine {
public:
    RecordLine(std::string& text, char kind) : text_(text) {
        text_ += kind;
        text_ += ' ';
    }
    template <typename Number> RecordLine& Add(Number number) {
        char digits[24];
        text_.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
        text_ += ' ';
        return *this;
    }
    RecordLine& Add(const Hash128& hash) {
        hash.AppendHex(text_);
        text_ += ' ';
        return *this;
    }
    void End(std::string_view name) { // the name is last: it may hold blanks
        text_ += name;
        text_ += '\n';
    }

private:
    std::string& text_;
};

} // namespace

std::string PublishedRecord::Text() const {
    std::string text(kVersionLine);
    text += '\n';
    for (const auto& [name, file] : files) {
        const FileIdentity& id = file.identity;
        RecordLine(text, 'F')
            .Add(file.size)
            .Add(file.hash)
            .Add(id.device)
            .Add(id.inode)
            .Add(id.modified)
            .End(name);
    }
    for (const auto& [name, fileParts] : parts) {
        for (const PagePart& part : fileParts)
            RecordLine(text, 'P')
                .Add(part.inputs)
                .Add(part.offset)
                .Add(part.size)
                .Add(part.lines)
                .Add(part.hash)
                .End(name);
    }
    for (const auto& [inputs, composed] : compositions) {
        for (const ComposedFile& file : composed)
            RecordLine(text, 'C').Add(inputs).Add(file.size).Add(file.hash).End(file.name);
    }
    if (allInputs) {
        text += "T ";
        allInputs->AppendHex(text);
        text += '\n';
    }
    const Hash128 hash = HashOf(text); // of the lines before the last
    text += kEnd;
    hash.AppendHex(text);
    text += '\n';
    return text;
}

std::optional<PublishedRecord> PublishedRecord::Parse(std::string_view text) {
    // The last line holds the hash of everything before it: a record cut short or altered is not read.
    if (!text.ends_with('\n')) return std::nullopt;
    const std::size_t last = text.rfind('\n', text.size() - 2);
    if (last == std::string_view::npos) return std::nullopt;
    const std::string_view body = text.substr(0, last + 1);
    const std::string_view end = text.substr(last + 1, text.size() - last - 2);
    if (!end.starts_with(kEnd) || Hash128::FromHex(end.substr(kEnd.size())) != HashOf(body))
        return std::nullopt;
    if (!body.starts_with(kVersionLine) || body.substr(kVersionLine.size(), 1) != "\n") return std::nullopt;

    PublishedRecord record;
    std::vector<std::string_view> fields;
    for (std::string_view rest = body.substr(kVersionLine.size() + 1); !rest.empty();) {
        const std::size_t newline = rest.find('\n');
        const std::string_view line = rest.substr(0, newline);
        rest.remove_prefix(newline + 1);
        if (line.starts_with("F ") && SplitFields(line.substr(2), 5, fields)) {
            const auto size = NumberOf<std::uint64_t>(fields[0]);
            const auto hash = Hash128::FromHex(fields[1]);
            const auto device = NumberOf<std::uint64_t>(fields[2]);
            const auto inode = NumberOf<std::uint64_t>(fields[3]);
            const auto modified = NumberOf<std::int64_t>(fields[4]);
            if (!size || !hash || !device || !inode || !modified) return std::nullopt;
            // Written in name order: each goes at the end.
            record.files.insert_or_assign(
                record.files.end(), std::string(fields[5]),
                PublishedFile{*size, *hash, {*size, *modified, *device, *inode, true}});
        } else if (line.starts_with("P ") && SplitFields(line.substr(2), 5, fields)) {
            const auto inputs = Hash128::FromHex(fields[0]);
            const auto offset = NumberOf<std::uint64_t>(fields[1]);
            const auto size = NumberOf<std::uint64_t>(fields[2]);
            const auto lines = NumberOf<std::uint64_t>(fields[3]);
            const auto hash = Hash128::FromHex(fields[4]);
            if (!inputs || !offset || !size || !lines || !hash) return std::nullopt;
            record.parts[std::string(fields[5])].push_back({*inputs, *offset, *size, *lines, *hash});
        } else if (line.starts_with("C ") && SplitFields(line.substr(2), 3, fields)) {
            const auto inputs = Hash128::FromHex(fields[0]);
            const auto size = NumberOf<std::uint64_t>(fields[1]);
            const auto hash = Hash128::FromHex(fields[2]);
            if (!inputs || !size || !hash) return std::nullopt;
            record.compositions[*inputs].push_back({std::string(fields[3]), *size, *hash});
        } else if (line.starts_with("T ") && !record.allInputs) {
            record.allInputs = Hash128::FromHex(line.substr(2));
            if (!record.allInputs) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    return record;
}

// A hash made once a run by the first page to ask for it.
struct PublishedRun::ColumnsHash {
    OnceForAllJobs once;
    std::optional<std::vector<Hash128>> parts;
};

RecordFile RecordFile::Read(const fs::path& folder) {
    RecordFile read;
    read.text = ReadWhole(folder / std::string(kPublishedRecordName));
    read.record = PublishedRecord::Parse(read.text);
    return read;
}

PublishedRun::PublishedRun(const OutputFolder& output, bool changedOnly, bool removeStale)
    : PublishedRun(output, changedOnly, removeStale, RecordFile::Read(output.Folder())) {}

PublishedRun::PublishedRun(const OutputFolder& output, bool changedOnly, bool removeStale, RecordFile read)
    : output_(output), changedOnly_(changedOnly), removeStale_(removeStale),
      recordHashesOnce_(std::make_shared<ColumnsHash>()) {
    loadedText_ = std::move(read.text);
    if (read.record) {
        previous_ = std::move(*read.record);
        hadRecord_ = true;
    }
    if (previous_.allInputs) {
        for (const auto& [inputs, files] : previous_.compositions)
            if (!files.empty()) recordedInputs_.emplace(files.back().name, inputs);
    }
}

void PublishedRun::BeginPages(const Table& repairs, const CustomerList& list, std::string lastPage,
                              std::size_t threads) {
    sheetPrefix_ = ProgramAndSettings() + ReadingOf(repairs);
    judgesRecords_ =
        std::none_of(repairs.Fields().begin(), repairs.Fields().end(), [](const FieldDef& field) {
            const bool pointer = field.kind == FieldKind::Memo || field.kind == FieldKind::Blob;
            return pointer && std::find_if(kRepairColumnsRead.begin(), kRepairColumnsRead.end(),
                                           [&](const std::string& read) {
                                               return SameNameIgnoringCase(read, field.name);
                                           }) != kRepairColumnsRead.end();
        });
    std::string entries;
    for (const std::string& entry : list.entries) AddField(entries, entry);
    customers_ = HashOf(entries);
    lastPage_ = std::move(lastPage);
    const Hash128 records = HashOfPieces(repairs.RecordsBytes(), threads);
    allInputs_ = HashOf({std::string_view(sheetPrefix_),
                         std::string_view(reinterpret_cast<const char*>(&records), sizeof records),
                         std::string_view(entries)});
    allInputsAsRecorded_ = judgesRecords_ && previous_.allInputs == allInputs_;
    begun_ = true;
}

std::optional<Hash128> PublishedRun::RecordedInputs(std::string_view page) const {
    if (!allInputsAsRecorded_) return std::nullopt;
    const auto recorded = recordedInputs_.find(page);
    if (recorded == recordedInputs_.end()) return std::nullopt;
    return recorded->second;
}

const std::vector<Hash128>& PublishedRun::RecordHashes(const Table& repairs) const {
    recordHashesOnce_->once.Run([&] {
        const std::string_view records = repairs.RecordsBytes();
        const std::size_t count = repairs.PositionCount();
        const std::size_t length = count > 0 ? records.size() / count : 0;
        recordHashes_.resize(count);
        for (std::size_t k = 0; k < count; ++k) recordHashes_[k] = HashOf(records.substr(k * length, length));
    });
    return recordHashes_;
}

std::optional<Hash128> PublishedRun::EntryInputs(const Table& repairs, std::string_view page,
                                                 std::string_view entry,
                                                 std::span<const std::uint32_t> records) const {
    if (!judgesRecords_) return std::nullopt;
    if (std::optional<Hash128> recorded = RecordedInputs(page)) return recorded;
    const std::vector<Hash128>& recordHashes = RecordHashes(repairs);
    std::string bytes = sheetPrefix_;
    bytes += std::to_string(entry.size()) + ":";
    bytes += entry;
    for (const std::uint32_t position : records)
        bytes.append(reinterpret_cast<const char*>(&recordHashes[position]), sizeof(Hash128));
    return HashOf(bytes);
}

std::shared_ptr<PublishedRun::ColumnsHash>
PublishedRun::ColumnsHashOf(const Table& repairs, const std::vector<std::string_view>& columns) const {
    std::string key;
    for (const std::string_view column : columns) AddField(key, column);
    std::shared_ptr<ColumnsHash> slot;
    {
        std::lock_guard lock(columnsMutex_);
        std::shared_ptr<ColumnsHash>& known = columnsHashes_[key];
        if (!known) known = std::make_shared<ColumnsHash>();
        slot = known;
    }
    // Hashed by the first list to ask; the others of the same columns wait for it.
    slot->once.Run([&] { slot->parts = HashesOfColumns(repairs, columns); });
    return slot;
}

std::string PublishedRun::ListKey(std::string_view page, bool readsCustomers) const {
    std::string key = sheetPrefix_;
    AddField(key, readsCustomers ? customers_.Hex() : "");
    AddField(key, page);
    return key;
}

std::optional<Hash128> PublishedRun::ListInputs(const Table& repairs, std::string_view page,
                                                const std::vector<std::string_view>& columns,
                                                bool readsCustomers) const {
    if (!judgesRecords_) return std::nullopt;
    if (std::optional<Hash128> recorded = RecordedInputs(page)) return recorded;
    const std::shared_ptr<ColumnsHash> records = ColumnsHashOf(repairs, columns);
    if (!records->parts) return std::nullopt;
    const std::string key = ListKey(page, readsCustomers);
    const std::span<const Hash128> parts = *records->parts;
    return HashOf({std::string_view(key),
                   std::string_view(reinterpret_cast<const char*>(parts.data()), parts.size_bytes())});
}

std::optional<std::vector<Hash128>> PublishedRun::PartInputs(const Table& repairs, std::string_view page,
                                                             const std::vector<std::string_view>& columns,
                                                             bool readsCustomers) const {
    if (!judgesRecords_) return std::nullopt;
    const std::shared_ptr<ColumnsHash> records = ColumnsHashOf(repairs, columns);
    if (!records->parts) return std::nullopt;
    const std::string key = ListKey(page, readsCustomers);
    std::vector<Hash128> inputs;
    inputs.reserve(records->parts->size());
    for (const Hash128& part : *records->parts)
        inputs.push_back(HashOf(
            {std::string_view(key), std::string_view(reinterpret_cast<const char*>(&part), sizeof part)}));
    return inputs;
}

std::span<const PagePart> PublishedRun::PartsOf(std::string_view name) const {
    const auto parts = previous_.parts.find(std::string(name));
    if (parts == previous_.parts.end()) return {};
    return parts->second;
}

std::optional<FileIdentity> PublishedRun::Unchanged(std::string_view name, const fs::path& path,
                                                    std::uint64_t size, const Hash128& hash,
                                                    const std::vector<std::string_view>& pieces) const {
    if (!changedOnly_) return std::nullopt;
    const std::optional<FileIdentity> identity = IdentityOf(path);
    // One that cannot be written is written all the same, to fail as a save to it fails.
    if (!identity || !identity->writable || identity->size != size) return std::nullopt;
    const auto recorded = previous_.files.find(std::string(name));
    if (recorded != previous_.files.end() && recorded->second.identity == *identity) {
        if (recorded->second.hash == hash) return identity;
        return std::nullopt; // the record tells it holds other bytes
    }
    // Not as the record has it (no record, or someone touched the file): its bytes decide.
    if (HoldsBytes(path, pieces)) return identity;
    return std::nullopt;
}

std::optional<std::vector<KeptFile>> PublishedRun::Kept(const Hash128& inputs, std::string_view page) const {
    if (!changedOnly_ || page == lastPage_) return std::nullopt;
    const auto composition = previous_.compositions.find(inputs);
    if (composition == previous_.compositions.end()) return std::nullopt;
    std::vector<KeptFile> kept;
    for (const ComposedFile& file : composition->second) {
        const auto recorded = previous_.files.find(file.name);
        if (recorded == previous_.files.end() || recorded->second.hash != file.hash ||
            recorded->second.size != file.size)
            return std::nullopt;
        const std::optional<FileIdentity> identity = IdentityOf(output_.PathOf(file.name));
        if (!identity || !identity->writable || !(*identity == recorded->second.identity))
            return std::nullopt;
        kept.push_back({file, *identity});
    }
    return kept;
}

void PublishedRun::PutInPlace(const std::string& name, const fs::path& path, std::uint64_t size,
                              const Hash128& hash, const std::optional<FileIdentity>& kept,
                              std::vector<PagePart> parts) {
    // A file saved twice in a run (cust01.txt, by each repair list) is one file.
    if (placed_.insert(name).second) ++(kept ? counts_.unchanged : counts_.changed);
    const std::optional<FileIdentity> identity = kept ? kept : IdentityOf(path);
    if (identity)
        next_.files[name] = {size, hash, *identity};
    else
        next_.files.erase(name); // gone already: the next run writes it
    if (identity && !parts.empty())
        next_.parts[name] = std::move(parts);
    else
        next_.parts.erase(name);
}

void PublishedRun::Composed(const Hash128& inputs, std::vector<ComposedFile> files) {
    composedInRun_.emplace_back(inputs, std::move(files));
}

void PublishedRun::CarryOver() {
    if (carriedOver_) return;
    // Each call adds only what is not there yet: should memory run out on the way, the next goes on.
    // The run's compositions in order of their inputs, each the last made with them, are taken from the
    // end one by one, each inserted just before the one taken before it.
    std::stable_sort(composedInRun_.begin(), composedInRun_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    while (!composedInRun_.empty()) {
        auto& [inputs, files] = composedInRun_.back();
        const std::size_t before = next_.compositions.size();
        const auto inserted = next_.compositions.try_emplace(next_.compositions.begin(), inputs);
        if (next_.compositions.size() > before) inserted->second = std::move(files);
        composedInRun_.pop_back();
    }
    for (const auto& [name, file] : previous_.files)
        if (!placed_.contains(name)) next_.files.emplace(name, file);
    for (const auto& [name, fileParts] : previous_.parts)
        if (!placed_.contains(name)) next_.parts.emplace(name, fileParts);
    carriedOver_ = true;
}

void PublishedRun::Finish(bool allPages) {
    CarryOver();
    if (allPages) {
        for (auto entry = next_.files.begin(); entry != next_.files.end();) {
            if (placed_.contains(entry->first)) {
                ++entry;
                continue;
            }
            fs::path path;
            try {
                path = output_.PathOf(entry->first);
            } catch (const std::bad_alloc&) {
                throw; // a name not looked at is no name refused: the entry stays, the run fails
            } catch (...) {
                entry = next_.files.erase(entry); // no name of ours: not a file the publisher wrote
                continue;
            }
            std::error_code error;
            const fs::file_status status = fs::symlink_status(path, error);
            if (!fs::exists(status)) {
                entry = next_.files.erase(entry); // gone already
                continue;
            }
            if (!removeStale_) {
                ++counts_.stale;
                ++entry;
                continue;
            }
            // Only a file still as the publisher left it goes; one changed since is someone's own now,
            // and a symbolic link is the user's set-up: either stays, and leaves the record.
            if (fs::is_regular_file(status) && StillAsRecorded(path, entry->second) &&
                fs::remove(path, error))
                ++counts_.removed;
            entry = next_.files.erase(entry);
        }
        // Only what this run composed or kept is worth keeping.
        onlyThisRunsCompositions_ = true;
        // Then every page's inputs are of this run.
        if (begun_ && judgesRecords_) next_.allInputs = allInputs_;
    }
    if (!onlyThisRunsCompositions_)
        next_.compositions.insert(previous_.compositions.begin(), previous_.compositions.end());
    std::erase_if(next_.parts, [&](const auto& parts) { return !next_.files.contains(parts.first); });
    // The record file holds what it held: comparing is cheaper than writing its text again.
    if (hadRecord_ && next_ == previous_) return;
    const std::string text = next_.Text();
    if (text == loadedText_) return;
    PreparedFile::Write(output_.Folder() / std::string(kPublishedRecordName), {text}, kPublishedRecordName,
                        output_.Sync())
        .Commit();
    loadedText_ = text;
}

} // namespace veldra
