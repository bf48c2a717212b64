// Our own dBase writer: builds test fixtures, the sample tables and the benchmark tables.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace veldra::testing {

// Version bytes of the formats the writer makes.
namespace DbfVersion {
inline constexpr std::uint8_t DBase3 = 0x03;
inline constexpr std::uint8_t DBase3Memo = 0x83; // memo in a .dbt of 512-byte blocks ended by 1A 1A
inline constexpr std::uint8_t DBase4 = 0x43;
inline constexpr std::uint8_t DBase4Memo = 0x8B; // memo in a .dbt of dBase IV blocks
inline constexpr std::uint8_t DBase7 = 0x04;     // 48-byte field descriptors
inline constexpr std::uint8_t DBase7Memo = 0x8C;
inline constexpr std::uint8_t FoxPro = 0xF5;       // memo in a .fpt
inline constexpr std::uint8_t VisualFoxPro = 0x30; // 263-byte backlink, field flags, memo in a .fpt
} // namespace DbfVersion

// Visual FoxPro field flags (DbfColumn::flags).
namespace DbfFieldFlag {
inline constexpr std::uint8_t System = 0x01; // hidden column such as _NullFlags
inline constexpr std::uint8_t Nullable = 0x02;
inline constexpr std::uint8_t Binary = 0x04; // no code page translation
} // namespace DbfFieldFlag

struct DbfColumn {
    std::string name;
    char type = 'C';
    int length = 10;
    int decimals = 0;
    std::uint8_t flags = 0; // Visual FoxPro field flags, written for its versions and beside a _NullFlags
};

// Values are given as texts and stored by column type: C left-aligned and blank-padded, N and F
// right-aligned, D as YYYYMMDD, L as one letter, M as memo text (written to the memo file).
// Binary types take texts too: I, + and ^ a whole number (little-endian in the column's 2, 4 or 8
// bytes outside dBase 7; an I with decimals a number, scaled), Y, B (FoxPro) and O a number, T, = and
// @ "YYYYMMDD" or "YYYYMMDDhhmmss" (@ as a T outside dBase 7); an empty text stores the type's blank
// (all zero bytes). G, P, W of 4 or 10 bytes and B outside FoxPro go to the memo file like M; a wider
// W takes UTF-8 text, stored as UTF-16LE padded with NULs. '0' (_NullFlags) and Q take the text's
// bytes. AddRaw() stores the given bytes as they are, for malformed and binary values.
class DbfWriter {
public:
    explicit DbfWriter(std::vector<DbfColumn> columns, std::uint8_t version = 0x03,
                       std::uint8_t languageDriver = 0);

    DbfWriter& Add(const std::vector<std::string>& values, bool deleted = false);
    DbfWriter& AddRaw(const std::string& recordBytesAfterFlag, bool deleted = false);
    // The memo block size (before the first Add): dBase IV .dbt and .fpt only; 512 and 64 by default.
    DbfWriter& SetMemoBlockSize(std::uint32_t blockSize);

    std::string DbfBytes() const;
    std::string MemoBytes() const; // empty when no memo column
    // Writes the table, and the memo file beside it when there is a memo column.
    void Write(const std::filesystem::path& dbfPath) const;
    // The memo file Write() puts beside a table: .dbt or .fpt (.dct beside a .dbc), upper case when the
    // table's extension is.
    std::filesystem::path MemoPath(const std::filesystem::path& dbfPath) const;

    std::size_t RecordLength() const;
    bool HasMemo() const;
    // A '0' column named _NullFlags: its descriptors carry the field flags whatever the version.
    bool HasNullFlags() const;

private:
    bool IsFox() const;
    bool IsVisualFoxPro() const;
    bool IsDBase7() const;
    bool IsMemoColumn(const DbfColumn& column) const;
    std::string MemoPointer(const DbfColumn& column, const std::string& text);

    std::vector<DbfColumn> columns_;
    std::uint8_t version_;
    std::uint8_t languageDriver_;
    std::vector<std::string> records_; // with the deletion flag
    std::vector<std::string> memos_;   // encoded memo blocks, each padded to whole blocks
    std::uint32_t memoBlockSize_ = 0;  // 0: the format's default
    std::uint64_t memoBlocksUsed_ = 0; // after the header
};

} // namespace veldra::testing
