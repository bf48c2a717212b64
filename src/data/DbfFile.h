// One reading of a dBase table file (and its memo and .cpg files), checked and ready for record access.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/Table.h"
#include "platform/CodePage.h"
#include "platform/FileIdentity.h"
#include "platform/ReadOnlyFile.h"

namespace veldra::dbf {

// A file's bytes, read whole into storage that the read itself fills: never zeroed first.
class FileBytes {
public:
    const char* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    char operator[](std::size_t index) const { return data_[index]; }
    std::string_view View() const { return {data_.get(), size_}; }
    void Put(std::size_t index, char value) { data_[index] = value; }

    static constexpr std::size_t kPartBytes = std::size_t{32} << 20;

    // Reads the file; false with the reason why when it cannot. A file cut short while it is read
    // gives the bytes that were there. Files of two parts or more are read a part per core.
    bool Read(const ReadOnlyFile& file, std::string& why, std::size_t partBytes = kPartBytes);
    // The same for the file of a name, which fails when that is no regular file.
    bool Read(const std::filesystem::path& path, std::string& why);

    // Reads at most the first `most` bytes, and tells the file's size.
    bool ReadHead(const ReadOnlyFile& file, std::size_t most, std::size_t& fileSize, std::string& why);

    // A byte range of each record that a reading keeps.
    struct Run {
        std::size_t offset = 0, length = 0;
    };
    // Reads a table's records keeping only the runs of each, after the first headerBytes bytes of head;
    // how many records were whole in the file when read. Files of two parts or more are read a part per
    // core, each through a buffer of its own.
    bool ReadRecords(const ReadOnlyFile& file, std::string_view header, std::size_t recordLength,
                     std::size_t recordCount, const std::vector<Run>& runs, std::size_t& recordsRead,
                     std::string& why, std::size_t partBytes = kPartBytes);

private:
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
};

enum class Format {
    DBase3,       // dBase III, IV and 5: 32-byte field descriptors
    DBase7,       // 48-byte field descriptors, 32-character names
    FoxPro,       // FoxPro 2.x: .fpt memo files
    VisualFoxPro, // field flags, _NullFlags, the 263-byte backlink
};

// How a column's bytes are decoded; the kind alone does not say it (an I is 4 bytes either way).
enum class Encoding {
    Text,           // C, and V with its length bit
    AsciiNumber,    // N, F
    Currency,       // Y: little-endian int64 / 10000
    DoubleLE,       // B in (Visual) FoxPro
    OrderedDouble,  // O in dBase 7: big-endian, order-preserving
    IntegerLE,      // I, + (2, 4 or 8 bytes) and ^ (8 bytes) outside dBase 7: little-endian, signed
    ScaledInteger,  // I with decimals outside Visual FoxPro: IntegerLE / 10^decimals
    OrderedInteger, // I and + in dBase 7: big-endian, sign bit flipped
    AsciiDate,      // D: YYYYMMDD
    JulianDateTime, // T, =, and @ outside dBase 7: little-endian Julian day number and milliseconds
    MsDateTime,     // @ in dBase 7: big-endian double of milliseconds, day 1 being 1-Jan-0001
    Logical,        // L
    MemoPointer,    // M, G, P, W of 4 or 10 bytes, B outside FoxPro: a block of the memo file
    Utf16Text,      // W of any other length: fixed-width UTF-16LE text in the record
    InRecordBinary, // Q: bytes in the record, with its length bit
    Blank,          // a column of length 0: no value
    None,           // unsupported
};

struct FieldExtra {
    Encoding encoding = Encoding::None;
    bool convert = true;     // character data in the table's code page (false for binary columns)
    std::string unsupported; // why the column cannot be read, when encoding is None
};

// The memo file, read whole.
struct MemoFile {
    enum class Form { DBase3, DBase4, FoxPro };
    std::filesystem::path path;
    Form form = Form::DBase3;
    std::uint32_t blockSize = 512;
    FileBytes bytes;
    FileIdentity stamp; // as it was when read
};

struct Image {
    std::filesystem::path path;
    FileIdentity stamp; // as it was when read
    FileBytes bytes;    // the whole table file
    std::uint8_t version = 0;
    Format format = Format::DBase3;
    std::size_t headerLength = 0;
    std::size_t recordLength = 0;
    std::size_t recordCount = 0;       // whole records present, at most the header's count
    std::size_t headerRecordCount = 0; // the count the header gives
    std::vector<FieldDef> fields;
    std::vector<FieldExtra> extras;
    std::unordered_map<std::string, int> byUpperName; // first field of each name
    std::size_t nullFlagsOffset = 0;                  // within the record, after the deletion flag
    std::size_t nullFlagsLength = 0;                  // 0: no _NullFlags column
    int codePage = 0;                                 // 0: texts are taken as they are
    int systemCodePage = 0;                           // what texts are converted to
    CodePageConverter converter;
    std::optional<MemoFile> memo;
    // When a column keeps its values in a memo file that does not exist: the failure that reading one
    // of them meets. Blank values need no memo file.
    std::string missingMemo;
    // What the reading took on trust or left out, one line each in the system code page: an unknown
    // language driver, a .cpg file that names no code page, a memo file that does not exist, records
    // past the header's count.
    std::vector<std::string> notes;

    const char* Record(std::size_t index) const { return bytes.data() + headerLength + index * recordLength; }
    bool Deleted(std::size_t index) const { return Record(index)[0] == '*'; }
    int FieldIndex(std::string_view name) const; // -1 when missing; letter case ignored
    // The bit of _NullFlags (null or length bit) of a record; false when outside the column.
    bool FlagBit(const char* record, int bit) const;
};

// The file a table name stands for: relative names against the current folder; when no file of
// exactly that name exists, one whose name matches ignoring letter case.
std::filesystem::path ResolveTablePath(const std::string& tableName);

// Reads and checks the table, its memo file and its .cpg file. Throws Failure with the engine's
// message (a description, then "Table: <path>" and further entries, one per line).
// columnsRead names the columns to keep in memory (letter case ignored); the others are left out of the
// reading and fail at their first read. Empty: every column.
std::unique_ptr<Image> LoadImage(const std::filesystem::path& path, int systemCodePage,
                                 const std::vector<std::string>& columnsRead = {});

// True when the table file or its memo file has another size or write time than it was read with.
// A file that no longer exists is no change: the table goes on with what it read.
bool FilesChanged(const Image& image);

// The content of a memo block; empty when the block lies past the end of the memo file or its length
// runs past it.
std::string_view MemoContent(const Image& image, std::uint64_t block);

// ASCII-only letter case folding, as field and file names are compared.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
std::string UpperAscii(std::string_view text);

} // namespace veldra::dbf
