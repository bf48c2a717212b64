// Reading and checking a dBase table file, its memo file and its .cpg file.
#include "data/DbfFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/CodePage.h"
#include "platform/Cores.h"
#include "platform/Failure.h"
#include "platform/FileName.h"
#include "platform/FolderListing.h"
#include "platform/MemoryHint.h"
#include "platform/Portable.h"
#include "platform/RegionalSettings.h"

namespace veldra::dbf {

namespace fs = std::filesystem;

namespace {

// The engine's message: a description, then the further entries, one per line.
// A path as message text: messages are in the system code page, paths in the file system's encoding.
std::string PathText(const fs::path& path) {
    return FromUtf8(NameOfPath(path), Regional().codePage);
}

std::string EngineMessage(const std::string& description, const fs::path& table, const std::string& more) {
    std::string message = description;
    if (!message.empty() && message.back() != '.') message += '.'; // a description is a sentence
    message += "\nTable: " + PathText(table);
    if (!more.empty()) message += "\n" + more;
    return message;
}

[[noreturn]] void Fail(const std::string& description, const fs::path& table, const std::string& more = {}) {
    throw Failure(EngineMessage(description, table, more));
}

// A file that is no dBase table at all: said first, the detail (a sentence) on the next line.
[[noreturn]] void FailNotATable(const std::string& detail, const fs::path& table) {
    throw Failure("Not a dBase table.\n" + detail + "\nTable: " + PathText(table));
}

// A header that fails a check: a corrupt table when its first bytes are those of a dBase header, else
// no table at all. The detail begins in lower case, after the kind's colon.
[[noreturn]] void FailHeader(bool looksLikeATable, const std::string& kind, const std::string& detail,
                             const fs::path& table) {
    if (looksLikeATable) Fail(kind + ": " + detail, table);
    std::string sentence = detail;
    if (!sentence.empty() && sentence[0] >= 'a' && sentence[0] <= 'z')
        sentence[0] = char(sentence[0] - 'a' + 'A');
    FailNotATable(sentence, table);
}

std::string Hex2(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "$%02X", value & 0xFFu);
    return text;
}

std::uint32_t Le16(const char* p) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(p[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(p[1])) << 8;
}
std::uint32_t Le32(const char* p) {
    return Le16(p) | Le16(p + 2) << 16;
}
std::uint32_t Be16(const char* p) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(p[0])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(p[1]));
}
std::uint32_t Be32(const char* p) {
    return Be16(p) << 16 | Be16(p + 2);
}

char FoldAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Reads bytes [begin, end) of a file into out; the count read, short when the file was cut meanwhile.
std::size_t ReadPart(const ReadOnlyFile& file, std::size_t begin, std::size_t end, char* out, bool& bad) {
    const std::optional<std::size_t> got = file.ReadAt(begin, out, end - begin);
    bad = !got;
    return got.value_or(0);
}

} // namespace

namespace {

// The size of a file about to be read; nothing with the reason why when it cannot be told.
std::optional<std::size_t> SizeToRead(const ReadOnlyFile& file, std::string& why) {
    const std::optional<std::uint64_t> size = file.Size();
    if (!size) why = "its size cannot be determined";
    return size;
}

// How many parts of partBytes or more a read of size bytes takes, at most one per core.
std::size_t PartsFor(std::size_t size, std::size_t partBytes) {
    return std::clamp<std::size_t>(size / std::max<std::size_t>(partBytes, 1), 1, UsableCores());
}

// Reads parts side by side, the first on this thread: readPart(part, bad) gives what it read, of the
// wanted(part) it was to read. What counts is up to the first part that came out short; false with
// the reason why when a part could not be read at all.
template <typename Wanted, typename ReadOne>
bool ReadInParts(std::size_t parts, Wanted wanted, ReadOne readPart, std::size_t& total, std::string& why) {
    std::vector<std::size_t> read(parts);
    std::vector<char> bad(parts, 0);
    std::vector<std::exception_ptr> thrown(parts); // out of memory, say: told on this thread
    const auto run = [&](std::size_t part) {
        try {
            bool failed = false;
            read[part] = readPart(part, failed);
            bad[part] = failed;
        } catch (...) {
            thrown[part] = std::current_exception();
        }
    };
    {
        std::vector<JoiningThread> others;
        others.reserve(parts);
        for (std::size_t part = 1; part < parts; ++part) others.emplace_back(run, part);
        run(0);
    }
    for (const std::exception_ptr& failure : thrown)
        if (failure) std::rethrow_exception(failure);
    total = 0;
    for (std::size_t part = 0; part < parts; ++part) {
        if (bad[part]) {
            why = "it cannot be read";
            return false;
        }
        total += read[part];
        if (read[part] < wanted(part)) break;
    }
    return true;
}

} // namespace

// The whole file in one buffer: no mapping, so a file cut short by another program cannot fault us.
// A big file is read in parts side by side: most of a big read is the system providing fresh memory,
// which goes faster on more cores.
bool FileBytes::Read(const fs::path& path, std::string& why) {
    ReadOnlyFile file;
    if (!file.Open(path, why)) return false;
    // A FIFO nobody writes would keep the read waiting for ever.
    if (const auto kind = file.NotRegularKind()) {
        why = "it is not a regular file but " + *kind;
        return false;
    }
    return Read(file, why);
}

bool FileBytes::Read(const ReadOnlyFile& file, std::string& why, std::size_t partBytes) {
    const std::optional<std::size_t> size = SizeToRead(file, why);
    if (!size) return false;
    data_ = NewBytes(std::max<std::size_t>(*size, 1));
    AdviseHugePages(data_.get(), *size);

    const std::size_t parts = PartsFor(*size, partBytes);
    const auto beginOf = [&](std::size_t part) { return part == parts ? *size : *size / parts * part; };
    return ReadInParts(
        parts, [&](std::size_t part) { return beginOf(part + 1) - beginOf(part); },
        [&](std::size_t part, bool& failed) {
            return ReadPart(file, beginOf(part), beginOf(part + 1), data_.get() + beginOf(part), failed);
        },
        size_, why);
}

bool FileBytes::ReadHead(const ReadOnlyFile& file, std::size_t most, std::size_t& fileSize,
                         std::string& why) {
    const std::optional<std::size_t> size = SizeToRead(file, why);
    if (!size) return false;
    fileSize = *size;
    const std::size_t wanted = std::min(fileSize, most);
    data_ = NewBytes(std::max<std::size_t>(wanted, 1));
    bool failed = false;
    size_ = ReadPart(file, 0, wanted, data_.get(), failed);
    if (failed) why = "it cannot be read";
    return !failed;
}

bool FileBytes::ReadRecords(const ReadOnlyFile& file, std::string_view header, std::size_t recordLength,
                            std::size_t recordCount, const std::vector<Run>& runs, std::size_t& recordsRead,
                            std::string& why, std::size_t partBytes) {
    std::size_t kept = 0;
    for (const Run& run : runs) kept += run.length;
    data_ = NewBytes(std::max<std::size_t>(header.size() + recordCount * kept, 1));
    std::memcpy(data_.get(), header.data(), header.size());
    AdviseHugePages(data_.get(), header.size() + recordCount * kept);

    const std::size_t parts = PartsFor(recordCount * recordLength, partBytes);
    const auto firstOf = [&](std::size_t part) { return recordCount * part / parts; };
    const auto readPart = [&](std::size_t part, bool& failed) {
        // Through a buffer of whole records, reused and small enough to stay in the cache: only the kept
        // bytes take fresh memory.
        const std::size_t perChunk = std::max<std::size_t>(1, (std::size_t{256} << 10) / recordLength);
        const auto chunk = NewBytes(perChunk * recordLength);
        const std::size_t first = firstOf(part), last = firstOf(part + 1);
        std::size_t record = first;
        while (record < last) {
            const std::size_t count = std::min(perChunk, last - record);
            const std::size_t begin = header.size() + record * recordLength;
            const std::size_t got = ReadPart(file, begin, begin + count * recordLength, chunk.get(), failed);
            const std::size_t whole = got / recordLength;
            char* out = data_.get() + header.size() + record * kept;
            for (std::size_t k = 0; k < whole; ++k) {
                const char* in = chunk.get() + k * recordLength;
                for (const Run& run : runs) {
                    std::memcpy(out, in + run.offset, run.length);
                    out += run.length;
                }
            }
            record += whole;
            if (failed || whole < count) break;
        }
        return record - first;
    };
    if (!ReadInParts(
            parts, [&](std::size_t part) { return firstOf(part + 1) - firstOf(part); }, readPart, recordsRead,
            why))
        return false;
    size_ = header.size() + recordsRead * kept;
    return true;
}

namespace {

// A file of the folder whose name equals fileName ignoring letter case; the exact name first, then
// the first in byte order, so the choice does not depend on the folder's listing order.
std::optional<fs::path> FindIgnoringCase(const fs::path& folder, const std::string& fileName) {
    std::error_code error;
    const fs::path exact = folder / PathOfName(fileName);
    if (fs::is_regular_file(exact, error)) return exact;
    std::vector<fs::path> hits;
    for (const fs::path& entry : FolderEntries(folder)) {
        if (!EqualsIgnoringCase(NameOfPath(entry.filename()), fileName)) continue;
        std::error_code typeError;
        if (fs::is_regular_file(entry, typeError)) hits.push_back(entry);
    }
    if (hits.empty()) return std::nullopt;
    std::sort(hits.begin(), hits.end());
    return hits.front();
}

// The file beside the table with the same base name and the given extension, in any letter case.
std::optional<fs::path> FindBeside(const fs::path& table, const std::string& extension) {
    return FindIgnoringCase(table.parent_path(), NameOfPath(table.stem()) + extension);
}

std::optional<Format> FormatOf(std::uint8_t version) {
    switch (version) {
    case 0x30:
    case 0x31:
    case 0x32:
        return Format::VisualFoxPro;
    case 0xF5:
    case 0xFB:
        return Format::FoxPro;
    case 0x05:
        return Format::DBase3; // dBase 5
    default:
        break;
    }
    if ((version & 0x07) == 4) return Format::DBase7; // 0x04, 0x8C
    if ((version & 0x07) == 3) return Format::DBase3; // 0x03, 0x83, 0x43, 0x63, 0x8B, 0xCB, 0x7B…
    return std::nullopt;
}

std::string TypeText(char type) {
    const auto code = static_cast<unsigned char>(type);
    if (code > 0x20 && code < 0x7F) return std::string("'") + type + "'";
    return "'" + Hex2(code) + "'";
}

void Classify(FieldDef& field, FieldExtra& extra, Format format, std::uint8_t flags) {
    const bool fox = format == Format::FoxPro || format == Format::VisualFoxPro;
    const bool vfp = format == Format::VisualFoxPro;
    const bool binaryFlag = vfp && (flags & 0x04) != 0; // "NOCPTRANS": bytes taken as they are
    // A column of length 0 holds no value: it reads blank whatever its type.
    auto use = [&](FieldKind kind, Encoding encoding, std::uint32_t requiredLength = 0,
                   bool orLonger = false) {
        if (field.length == 0) {
            field.kind = kind;
            extra.encoding = Encoding::Blank;
            return;
        }
        if (requiredLength != 0 && field.length != requiredLength &&
            !(orLonger && field.length > requiredLength)) {
            extra.unsupported =
                "has type " + TypeText(field.type) + " with length " + std::to_string(field.length);
            return;
        }
        field.kind = kind;
        extra.encoding = encoding;
    };
    field.kind = FieldKind::Unsupported;
    extra.encoding = Encoding::None;
    extra.convert = false;
    switch (field.type) {
    case 'C':
        use(FieldKind::Character, Encoding::Text);
        extra.convert = !binaryFlag;
        break;
    case 'V':
        if (vfp) use(FieldKind::Character, Encoding::Text);
        extra.convert = !binaryFlag;
        break;
    case 'N':
    case 'F':
        use(FieldKind::Fraction, Encoding::AsciiNumber);
        break;
    case 'Y':
        use(FieldKind::Fraction, Encoding::Currency, 8);
        break;
    case 'B':
        if (fox)
            use(FieldKind::Fraction, Encoding::DoubleLE, 8);
        else
            use(FieldKind::Blob, Encoding::MemoPointer); // dBase 5 and 7: binary memo
        break;
    case 'O':
        use(FieldKind::Fraction, Encoding::OrderedDouble, 8);
        break;
    case 'I':
    case '+':
        if (format == Format::DBase7) {
            use(FieldKind::WholeNumber, Encoding::OrderedInteger, 4);
        } else if (field.length == 2 || field.length == 4 || field.length == 8) {
            // Other writers also store 16- and 64-bit integers, and an I with decimals as a scaled number.
            if (field.type == 'I' && !vfp && field.decimals > 0 && field.decimals <= 15)
                use(FieldKind::Fraction, Encoding::ScaledInteger);
            else
                use(FieldKind::WholeNumber, Encoding::IntegerLE);
        } else {
            use(FieldKind::WholeNumber, Encoding::IntegerLE, 4);
        }
        break;
    case '^': // a row version
        use(FieldKind::WholeNumber, Encoding::IntegerLE, 8);
        break;
    case 'D':
        use(FieldKind::Date, Encoding::AsciiDate, 8, true); // a wider column's date is in its first 8 bytes
        break;
    case 'T':
    case '=': // a modification time stamp
        use(FieldKind::DateTime, Encoding::JulianDateTime, 8);
        break;
    case '@': // dBase 7's own layout; other writers store it as Visual FoxPro stores a T
        use(FieldKind::DateTime, format == Format::DBase7 ? Encoding::MsDateTime : Encoding::JulianDateTime,
            8);
        break;
    case 'L':
        use(FieldKind::Logical, Encoding::Logical);
        break;
    case 'M':
        use(FieldKind::Memo, Encoding::MemoPointer);
        extra.convert = !binaryFlag;
        break;
    case 'W':
        // A blob pointer is 4 or 10 bytes; a wider W holds fixed-width UTF-16LE text in the record.
        if (field.length == 4 || field.length == 10) {
            use(FieldKind::Blob, Encoding::MemoPointer);
        } else {
            use(FieldKind::Character, Encoding::Utf16Text);
            extra.convert = true;
        }
        break;
    case 'G':
    case 'P':
        use(FieldKind::Blob, Encoding::MemoPointer);
        break;
    case 'Q':
        if (vfp) use(FieldKind::Blob, Encoding::InRecordBinary);
        break;
    default:
        break;
    }
    if (field.kind == FieldKind::Unsupported && extra.unsupported.empty())
        extra.unsupported = "has type " + TypeText(field.type);
}

std::string TrimmedText(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; };
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// Whether a .cpg file's text is a code page's name at all ("UTF-8", "ANSI 1252", "windows-1250"), not
// some other file saved under its name, such as a web page.
bool IsCodePageName(std::string_view text) {
    if (text.empty() || text.size() > 40) return false;
    for (const char c : text) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!letter && c != ' ' && c != '-' && c != '_' && c != '.' && c != ':') return false;
    }
    return true;
}

// At most the first 40 bytes of a text, between quotes, for a one-line note: line breaks and tabs shown
// as blanks, other bytes than printable ASCII as "?"; "..." after the quotes when there is more.
std::string QuotedStart(std::string_view text) {
    constexpr std::size_t kMost = 40;
    std::string quoted = "\"";
    for (const char c : text.substr(0, kMost)) {
        const auto code = static_cast<unsigned char>(c);
        quoted += code == '\t' || code == '\r' || code == '\n' ? ' ' : code < 0x20 || code >= 0x7F ? '?' : c;
    }
    quoted += '"';
    if (text.size() > kMost) quoted += "...";
    return quoted;
}

// The table's code page: a .cpg file beside it that names one overrides the language driver byte of the
// header. An id that no program assigned reads in the system code page, as other readers read it.
int TableCodePage(const fs::path& path, std::uint8_t languageDriver, int systemCodePage, std::string& source,
                  std::vector<std::string>& notes) {
    if (const auto cpg = FindBeside(path, ".cpg")) {
        FileBytes bytes;
        std::string why;
        if (!bytes.Read(*cpg, why))
            Fail("Cannot read the code page file: " + why + ".", path, "Code page file: " + PathText(*cpg));
        const std::string name = TrimmedText(bytes.View());
        if (IsCodePageName(name)) {
            source = "Code page file: " + PathText(*cpg);
            try {
                return CodePageByName(name);
            } catch (const Failure& failure) {
                Fail(failure.what(), path, source);
            }
        }
        notes.push_back(PathText(path) + ": the code page file " + PathText(*cpg) + " names no code page (" +
                        (name.empty() ? std::string("it is empty") : "it begins " + QuotedStart(name)) +
                        "); the language driver is used");
    }
    source = "Language driver: " + Hex2(languageDriver);
    if (IsKnownLanguageDriver(languageDriver)) {
        // A known id whose code page cannot be converted still fails: only an unknown one is guessed at.
        try {
            return CodePageOfLanguageDriver(languageDriver);
        } catch (const Failure& failure) {
            Fail(failure.what(), path, source);
        }
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(languageDriver));
    notes.push_back(PathText(path) + ": unknown language driver id " + hex +
                    "; its texts are read in the system code page");
    return systemCodePage;
}

// The memo file's extensions, the usual one first: a database container (.dbc) keeps its memos in a .dct.
std::pair<const char*, const char*> MemoExtensions(const Image& image) {
    if (EqualsIgnoringCase(NameOfPath(image.path.extension()), ".dbc")) return {".dct", nullptr};
    const bool fox = image.format == Format::FoxPro || image.format == Format::VisualFoxPro;
    return fox ? std::pair{".fpt", ".dbt"} : std::pair{".dbt", ".fpt"};
}

// Reads the memo file. One that does not exist is told in a note, and fails only when a value kept in it
// is read: a table whose memos are all blank, or whose memo columns go unread, reads without it.
void LoadMemo(Image& image) {
    const auto [first, second] = MemoExtensions(image);
    std::optional<fs::path> found = FindBeside(image.path, first);
    if (!found && second) found = FindBeside(image.path, second);
    if (!found) {
        fs::path expected = image.path;
        const std::string extension = NameOfPath(image.path.extension());
        const bool upper = !extension.empty() && extension == UpperAscii(extension);
        expected.replace_extension(upper ? UpperAscii(first) : std::string(first));
        image.missingMemo =
            EngineMessage("Memo file does not exist.", image.path, "Memo file: " + PathText(expected));
        image.notes.push_back(PathText(image.path) + ": the memo file " + PathText(expected) +
                              " does not exist; no value kept in it can be read");
        return;
    }
    MemoFile memo;
    memo.path = *found;
    const std::string memoEntry = "Memo file: " + PathText(memo.path);
    const auto stamp = IdentityOf(memo.path);
    std::string why;
    if (!stamp || !memo.bytes.Read(memo.path, why))
        Fail("Cannot open the memo file: " + (why.empty() ? std::string("it cannot be read") : why) + ".",
             image.path, memoEntry);
    memo.stamp = *stamp;
    const std::string memoExtension = NameOfPath(memo.path.extension());
    if (EqualsIgnoringCase(memoExtension, ".fpt") || EqualsIgnoringCase(memoExtension, ".dct")) {
        memo.form = MemoFile::Form::FoxPro;
        if (memo.bytes.size() < 8)
            Fail("Corrupt memo file: it is shorter than its 8-byte header (" +
                     std::to_string(memo.bytes.size()) + " bytes).",
                 image.path, memoEntry);
        memo.blockSize = Be16(memo.bytes.data() + 6);
        if (memo.blockSize == 0) Fail("Corrupt memo file: its block size is 0.", image.path, memoEntry);
    } else if (image.version == 0x83 || image.version == 0x03) {
        memo.form = MemoFile::Form::DBase3;
        memo.blockSize = 512;
    } else {
        memo.form = MemoFile::Form::DBase4;
        if (memo.bytes.size() < 22)
            Fail("Corrupt memo file: it is shorter than its header (" + std::to_string(memo.bytes.size()) +
                     " bytes).",
                 image.path, memoEntry);
        memo.blockSize = Le16(memo.bytes.data() + 20);
        if (memo.blockSize == 0) memo.blockSize = 512;
    }
    image.memo = std::move(memo);
}

} // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

std::string UpperAscii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = FoldAscii(c);
    return upper;
}

int Image::FieldIndex(std::string_view name) const {
    if (name.size() <= 32) { // longer names are in no header; also keeps the key on the stack
        char key[32];
        for (std::size_t i = 0; i < name.size(); ++i) key[i] = FoldAscii(name[i]);
        const auto it = byUpperName.find(std::string(key, name.size()));
        if (it != byUpperName.end()) return it->second;
    }
    return -1;
}

bool Image::FlagBit(const char* record, int bit) const {
    if (bit < 0) return false;
    const auto byteIndex = static_cast<std::size_t>(bit) / 8;
    if (byteIndex >= nullFlagsLength) return false;
    const auto flags = static_cast<unsigned char>(record[1 + nullFlagsOffset + byteIndex]);
    return ((flags >> (bit % 8)) & 1u) != 0;
}

fs::path ResolveTablePath(const std::string& tableName) {
    fs::path path = PathOfName(tableName);
    try {
        if (path.is_relative()) path = fs::current_path() / path;
    } catch (const fs::filesystem_error& error) {
        Fail(std::string("Cannot find the current folder: ") + error.code().message() + ".", path);
    }
    std::error_code error;
    if (fs::exists(path, error)) return path;
    if (const auto hit = FindIgnoringCase(path.parent_path(), NameOfPath(path.filename()))) return *hit;
    return path;
}

namespace {

// A header is at most 65535 bytes long: its length is kept in 16 bits.
constexpr std::size_t kMostHeaderBytes = 65535;

// Reads the records of a table whose header is read, keeping the deletion flag, the columns named
// and _NullFlags. The columns left out keep their place in the field list and fail at their first read.
void ReadColumns(Image& im, const ReadOnlyFile& file, const FileBytes& head,
                 const std::vector<std::string>& columnsRead) {
    std::vector<std::string> kept;
    for (const std::string& name : columnsRead) kept.push_back(UpperAscii(name));
    const auto keeps = [&](const std::string& name) {
        return std::find(kept.begin(), kept.end(), UpperAscii(name)) != kept.end();
    };
    std::vector<FileBytes::Run> runs{{0, 1}};
    std::size_t length = 1; // of a kept record
    const auto keep = [&](std::size_t offset, std::size_t bytes) {
        const std::size_t at = length - 1;
        if (runs.back().offset + runs.back().length == 1 + offset)
            runs.back().length += bytes;
        else
            runs.push_back({1 + offset, bytes});
        length += bytes;
        return static_cast<std::uint32_t>(at);
    };
    // Columns in the order of their bytes: the header lists them so, the system columns among them.
    struct Column {
        std::uint32_t offset, length;
        FieldDef* field; // null for _NullFlags
    };
    std::vector<Column> columns;
    for (FieldDef& field : im.fields) columns.push_back({field.offset, field.length, &field});
    if (im.nullFlagsLength > 0)
        columns.push_back({static_cast<std::uint32_t>(im.nullFlagsOffset),
                           static_cast<std::uint32_t>(im.nullFlagsLength), nullptr});
    std::sort(columns.begin(), columns.end(),
              [](const Column& a, const Column& b) { return a.offset < b.offset; });
    for (std::size_t i = 0; i < columns.size(); ++i) {
        Column& column = columns[i];
        if (!column.field) {
            im.nullFlagsOffset = keep(column.offset, column.length);
        } else if (keeps(column.field->name)) {
            column.field->offset = keep(column.offset, column.length);
        } else {
            FieldExtra& extra = im.extras[static_cast<std::size_t>(column.field - im.fields.data())];
            extra.encoding = Encoding::None;
            extra.unsupported = "is left out of this reading";
        }
    }
    std::string why;
    std::size_t recordsRead = 0;
    if (!im.bytes.ReadRecords(file, head.View().substr(0, im.headerLength), im.recordLength, im.recordCount,
                              runs, recordsRead, why))
        Fail("Cannot open the table: " + why + ".", im.path);
    im.recordCount = recordsRead;
    im.recordLength = length;
}

// The text-stored column that ends a record (a C, N, F, D, L or 10-digit memo pointer), whose last byte
// an end marker may stand in for; -1 when the record ends otherwise.
int TextColumnAtEnd(const Image& im) {
    for (std::size_t index = 0; index < im.fields.size(); ++index) {
        const FieldDef& field = im.fields[index];
        if (field.length == 0 || field.offset + field.length + 1 != im.recordLength) continue;
        const Encoding encoding = im.extras[index].encoding;
        const bool text = (encoding == Encoding::Text && field.type == 'C') ||
                          encoding == Encoding::AsciiNumber || encoding == Encoding::AsciiDate ||
                          encoding == Encoding::Logical ||
                          (encoding == Encoding::MemoPointer && field.length == 10);
        return text ? static_cast<int>(index) : -1;
    }
    return -1;
}

// dBase reads as many records as the header counts. Whole records past that count are not read, and a
// last record one byte short, the end marker in place of its last byte, is read with a blank there
// (only where that byte ends a text, which the marker can never be part of). Both are told in a note, as
// a table cut short is. lastText is TextColumnAtEnd() of the file's layout, before columns were left out.
void NoteRecordCount(Image& im, const ReadOnlyFile& file, const FileBytes& head, std::size_t fileSize,
                     std::size_t recordLength, std::size_t headerCount, int lastText) {
    const auto fileByte = [&](std::size_t offset) -> int {
        if (offset < head.size()) return static_cast<unsigned char>(head[offset]);
        char byte = 0;
        bool bad = false;
        if (ReadPart(file, offset, offset + 1, &byte, bad) != 1) return -1;
        return static_cast<unsigned char>(byte);
    };
    const std::size_t bytes = fileSize - im.headerLength;
    const bool endMarker = bytes > 0 && fileByte(fileSize - 1) == 0x1A;
    const std::size_t held = (bytes - (endMarker ? 1 : 0)) / recordLength;
    if (held > headerCount) {
        const int flag = fileByte(im.headerLength + headerCount * recordLength);
        if (flag == ' ' || flag == '*') // records, not padding
            im.notes.push_back(PathText(im.path) + ": the header promises " + std::to_string(headerCount) +
                               " records, the file holds " + std::to_string(held) +
                               "; the records past the header's count are not read");
    }
    if (lastText >= 0 && endMarker && headerCount > 0 && bytes == headerCount * recordLength &&
        im.recordCount == headerCount) {
        const FieldDef& field = im.fields[static_cast<std::size_t>(lastText)];
        if (im.extras[static_cast<std::size_t>(lastText)].encoding != Encoding::None) // not left out
            im.bytes.Put(static_cast<std::size_t>(im.Record(headerCount - 1) - im.bytes.data()) + 1 +
                             field.offset + field.length - 1,
                         ' ');
        im.notes.push_back(PathText(im.path) + ": the last record is one byte short, the end marker in "
                                               "place of its last byte, which is read as a blank");
    }
}

} // namespace

std::unique_ptr<Image> LoadImage(const fs::path& path, int systemCodePage,
                                 const std::vector<std::string>& columnsRead) {
    auto image = std::make_unique<Image>();
    Image& im = *image;
    im.path = path;

    std::error_code error;
    const auto status = fs::status(path, error);
    if (!fs::exists(status)) Fail("Table does not exist.", path);
    // A FIFO nobody writes would keep the read waiting for ever: what the name stands for is looked at
    // before it is opened (opening a device may do something), then what was opened, which is what is
    // read.
    if (const auto kind = NotRegularFileKind(path))
        FailNotATable("It is not a regular file but " + *kind + ".", path);
    // The stamp is taken before reading, so a change made during the read is seen at the next check.
    const auto stamp = IdentityOf(path);
    std::string why;
    ReadOnlyFile file;
    if (!file.Open(path, why)) Fail("Cannot open the table: " + why + ".", path);
    if (const auto kind = file.NotRegularKind())
        FailNotATable("It is not a regular file but " + *kind + ".", path);
    // With columns to leave out, the header is read first and the records after it, column by column.
    const bool leavesOut = !columnsRead.empty();
    FileBytes head;
    std::size_t fileSize = 0;
    const bool read =
        leavesOut ? head.ReadHead(file, kMostHeaderBytes, fileSize, why) : im.bytes.Read(file, why);
    if (!stamp || !read)
        Fail("Cannot open the table: " + (why.empty() ? std::string("it cannot be read") : why) + ".", path);
    im.stamp = *stamp;

    const FileBytes& b = leavesOut ? head : im.bytes;
    if (!leavesOut) fileSize = b.size();
    // A file that is no dBase table at all is told so first, the detail on the next line. The first
    // bytes of a table are its version byte and the date of its last update (year, month, day): a
    // header whose date no writer would put there is taken for another kind of file.
    if (b.size() < 32)
        FailNotATable("The header is shorter than 32 bytes (the file has " + std::to_string(b.size()) + ").",
                      path);
    im.version = static_cast<std::uint8_t>(b[0]);
    const auto format = FormatOf(im.version);
    if (!format)
        FailNotATable("The version byte " + Hex2(im.version) +
                          " is not one of dBase III, IV, 5, 7, FoxPro or Visual FoxPro.",
                      path);
    const bool looksLikeATable =
        static_cast<unsigned char>(b[2]) <= 12 && static_cast<unsigned char>(b[3]) <= 31;
    im.format = *format;
    const std::uint32_t headerCount = Le32(b.data() + 4);
    im.headerLength = Le16(b.data() + 8);
    im.recordLength = Le16(b.data() + 10);
    const bool dbase7 = im.format == Format::DBase7;
    const bool vfp = im.format == Format::VisualFoxPro;
    const std::size_t fixedPart = dbase7 ? 68 : 32;
    const std::size_t descriptorSize = dbase7 ? 48 : 32;
    if (im.headerLength < fixedPart + 1)
        FailNotATable("The header length of " + std::to_string(im.headerLength) +
                          " bytes leaves no room for field descriptors.",
                      path);
    if (im.headerLength > fileSize || im.headerLength > b.size())
        FailHeader(looksLikeATable, "Corrupt table",
                   "the header length of " + std::to_string(im.headerLength) +
                       " bytes is more than the file's " + std::to_string(fileSize) + " bytes.",
                   path);
    if (im.recordLength == 0) FailNotATable("The record length is 0.", path);

    struct Raw {
        FieldDef def;
        std::uint8_t flags;
        std::uint32_t plainLength; // the length byte alone
    };
    std::vector<Raw> raw;
    std::size_t position = fixedPart;
    std::uint64_t plainBytes = 0, longBytes = 0; // after the deletion flag, without and with the high bytes
    // The header length decides where the descriptors end; a 0x0D byte ends them before it. Some writers
    // put 0x0A or 0x00 in the terminator's place (0x0A also in a table of no fields): there such a byte
    // ends them too where no whole descriptor follows or the fields already fill the record. Any other
    // byte ends them as the header's last byte, when the fields before it fill the record.
    while (position < im.headerLength && b[position] != '\x0D') {
        const std::size_t number = raw.size() + 1;
        const bool fits = position + descriptorSize <= im.headerLength;
        const bool filled = plainBytes + 1 == im.recordLength || longBytes + 1 == im.recordLength;
        const bool terminatorLike = b[position] == '\x0A' || (b[position] == '\0' && !raw.empty());
        if (terminatorLike && (!fits || filled)) break;
        if (!raw.empty() && filled && position + 1 == im.headerLength) break;
        if (!fits)
            FailHeader(looksLikeATable, "Corrupt table header",
                       "field descriptor " + std::to_string(number) + " at offset " +
                           std::to_string(position) + " runs past the header length of " +
                           std::to_string(im.headerLength) + " bytes.",
                       path);
        const char* d = b.data() + position;
        const std::size_t nameLength = dbase7 ? 32 : 11;
        std::string_view name(d, nameLength);
        name = name.substr(0, std::min(name.find('\0'), name.size()));
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        Raw field{};
        field.def.name = std::string(name);
        field.def.type = d[dbase7 ? 32 : 11];
        field.plainLength = static_cast<unsigned char>(d[dbase7 ? 33 : 16]);
        field.def.length = field.plainLength;
        field.def.decimals = static_cast<unsigned char>(d[dbase7 ? 34 : 17]);
        field.flags = dbase7 ? 0 : static_cast<std::uint8_t>(d[18]);
        if (field.def.type == 'C' && !dbase7) {
            // FoxPro and Clipper keep the high byte of a long character column's length in the decimals.
            field.def.length += field.def.decimals * 256;
            field.def.decimals = 0;
        }
        plainBytes += field.plainLength;
        longBytes += field.def.length;
        raw.push_back(std::move(field));
        position += descriptorSize;
    }
    // A header of no fields is a table of no columns, whose records hold their deletion flags alone.
    // Some spreadsheet programs put a decimal count on character columns, which reads as a high length
    // byte: when the lengths with it do not fit the record but the plain lengths do, the plain ones hold.
    const bool plainLengths = longBytes + 1 > im.recordLength && plainBytes + 1 <= im.recordLength;
    std::uint64_t recordBytes = plainLengths ? plainBytes : longBytes;
    if (recordBytes + 1 > im.recordLength) {
        // A record length that leaves out the deletion flag, in a file whose size is that of records of
        // the fields: the fields hold, as other readers recover such tables.
        const std::uint64_t records = fileSize - im.headerLength, whole = headerCount * (recordBytes + 1);
        if (recordBytes == im.recordLength && headerCount > 0 && (records == whole || records == whole + 1))
            im.recordLength = static_cast<std::size_t>(recordBytes + 1);
        else
            FailHeader(looksLikeATable, "Corrupt table header",
                       "the fields take " + std::to_string(recordBytes) + " bytes, but a record has " +
                           std::to_string(im.recordLength - 1) + " after its deletion flag.",
                       path);
    }
    std::uint32_t offset = 0;
    for (Raw& field : raw) {
        if (plainLengths) field.def.length = field.plainLength;
        field.def.offset = offset;
        offset += field.def.length;
    }
    // Whole records only: a record cut short by the end of the file is not read.
    im.headerRecordCount = headerCount;
    im.recordCount = std::min<std::size_t>(headerCount, (fileSize - im.headerLength) / im.recordLength);

    // Other writers add Visual FoxPro's _NullFlags column to tables of other versions: their descriptors
    // then carry its field flags too, and the column is the hidden system column it is there.
    const auto isNullFlags = [](const Raw& field) {
        return field.def.type == '0' && EqualsIgnoringCase(field.def.name, "_NullFlags");
    };
    const bool flagged = vfp || (!dbase7 && std::any_of(raw.begin(), raw.end(), isNullFlags));
    int nextBit = 0;
    for (Raw& field : raw) {
        if (flagged && ((field.flags & 0x01) != 0 || (!vfp && isNullFlags(field)))) { // system column
            if (EqualsIgnoringCase(field.def.name, "_NullFlags")) {
                im.nullFlagsOffset = field.def.offset;
                im.nullFlagsLength = field.def.length;
            }
            continue;
        }
        FieldExtra extra;
        Classify(field.def, extra, im.format, field.flags);
        if (flagged) {
            // The length bit of a V or Q column comes before its null bit.
            if (field.def.type == 'V' || field.def.type == 'Q') field.def.varLengthBit = nextBit++;
            if ((field.flags & 0x02) != 0) field.def.nullBit = nextBit++;
        }
        im.fields.push_back(std::move(field.def));
        im.extras.push_back(std::move(extra));
    }

    std::string codePageSource;
    im.systemCodePage = systemCodePage;
    im.codePage =
        TableCodePage(path, static_cast<std::uint8_t>(b[29]), systemCodePage, codePageSource, im.notes);
    try {
        im.converter = CodePageConverter(im.codePage, systemCodePage);
    } catch (const Failure& failure) {
        Fail(failure.what(), path, codePageSource);
    }
    // Field names are text in the table's code page like its values. A name met twice names its first
    // column; each column still reads its own bytes.
    for (std::size_t index = 0; index < im.fields.size(); ++index) {
        FieldDef& field = im.fields[index];
        if (!im.converter.IsIdentity()) field.name = im.converter.Convert(field.name);
        im.byUpperName.emplace(UpperAscii(field.name), static_cast<int>(index));
    }

    const std::size_t fileRecordLength = im.recordLength;
    const int lastText = TextColumnAtEnd(im);
    if (leavesOut) ReadColumns(im, file, head, columnsRead);
    NoteRecordCount(im, file, b, fileSize, fileRecordLength, headerCount, lastText);

    // Only the columns kept need the memo file.
    if (std::any_of(im.extras.begin(), im.extras.end(),
                    [](const FieldExtra& extra) { return extra.encoding == Encoding::MemoPointer; }))
        LoadMemo(im);
    return image;
}

bool FilesChanged(const Image& image) {
    // A file that is gone leaves the table on what it read, as an open file handle would.
    const auto stamp = IdentityOf(image.path);
    if (stamp && !(*stamp == image.stamp)) return true;
    if (image.memo) {
        const auto memoStamp = IdentityOf(image.memo->path);
        if (memoStamp && !(*memoStamp == image.memo->stamp)) return true;
    }
    return false;
}

std::string_view MemoContent(const Image& image, std::uint64_t block) {
    const MemoFile& memo = *image.memo;
    const std::uint64_t size = memo.bytes.size();
    // A block past the end of the memo file, or a length running past it, is no value: the memo is blank.
    const std::uint64_t offset = block * memo.blockSize;
    if (offset >= size) return {};
    const char* p = memo.bytes.data() + offset;
    const std::uint64_t left = size - offset;
    if (memo.form == MemoFile::Form::FoxPro) {
        if (left < 8) return {};
        const std::uint64_t length = Be32(p + 4);
        if (length > left - 8) return {};
        return {p + 8, static_cast<std::size_t>(length)};
    }
    // dBase IV blocks say their length (the 8-byte block header included); dBase III memos end at 1A 1A.
    if (left >= 8 && std::memcmp(p, "\xFF\xFF\x08\x00", 4) == 0) {
        const std::uint64_t length = Le32(p + 4);
        if (length < 8 || length - 8 > left - 8) return {};
        return {p + 8, static_cast<std::size_t>(length - 8)};
    }
    const std::string_view rest(p, static_cast<std::size_t>(left));
    std::size_t end = rest.find("\x1A\x1A");
    if (end == std::string_view::npos) end = rest.find('\x1A'); // some writers end with one 1A
    return rest.substr(0, end);
}

} // namespace veldra::dbf
