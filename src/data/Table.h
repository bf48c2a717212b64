// A dBase table read the way the publishing code walks it: open, First/Next/Last/Eof, fields by name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DecimalDigits.h"

namespace veldra {

class Table;

// The kinds a column becomes; they decide its text and its integer reading.
enum class FieldKind {
    Character,
    WholeNumber, // I, +, and 16/32-bit integers
    Fraction,    // N, F, B, O, Y: numbers with a fraction
    Date,        // D
    DateTime,    // T, @
    Logical,     // L
    Memo,        // M and other memo-like columns, text converted like a character value
    Blob,        // binary memo-like columns, content taken whole
    Unsupported, // a column type we cannot read: fails at its first read
};

struct FieldDef {
    std::string name; // as stored in the header
    char type = 'C';  // the dBase type letter
    FieldKind kind = FieldKind::Character;
    std::uint32_t offset = 0; // within the record, after the deletion flag
    std::uint32_t length = 0;
    std::uint32_t decimals = 0;
    int nullBit = -1;      // Visual FoxPro: the column's bit in _NullFlags, -1 when not nullable
    int varLengthBit = -1; // Visual FoxPro V/Q: the bit telling the length is in the last byte
};

// One field of a table, found by name at its first read and reused afterwards. Reading a name
// the table lacks fails then with "<component>: Field '<name>' not found", never earlier.
class FieldRef {
public:
    FieldRef() = default;
    FieldRef(Table& table, std::string name);

    // The field text of the current record; the view stays valid until this field is read again
    // or the table moves.
    std::string_view Text();
    std::string AsString() { return std::string(Text()); }
    // The integer reading of the current record's value.
    std::int32_t AsInteger();
    // The digits a number column stores for the current record, where they are its field text's value
    // exactly (see PlainDecimal); nothing for any other column or value. Fails as Text() would.
    std::optional<DecimalDigits> Digits();
    const std::string& Name() const { return name_; }

private:
    friend class Table;
    FieldRef(Table& table, std::size_t column); // the column at that place in Fields()
    const FieldDef& Resolve();

    Table* table_ = nullptr;
    std::string name_;
    int column_ = -1;              // >= 0: a column by its place, not by its name
    std::uint64_t generation_ = 0; // the table opening it was resolved against
    int index_ = -1;
    std::string scratch_;
};

class Table {
public:
    explicit Table(std::string componentName); // "Table1", "Table2": the prefix of its own messages
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    const std::string& ComponentName() const { return componentName_; }
    const std::string& TableName() const { return tableName_; }
    // The same name changes nothing; another name while open fails with
    // "<component>: Cannot perform this operation on an open dataset".
    void SetTableName(std::string name);

    // The columns a reading keeps in memory (letter case ignored); the others are left out of it and
    // fail at their first read. Empty, as at first: every column. Takes effect at the next reading.
    void SetColumnsRead(std::vector<std::string> names) { columnsRead_ = std::move(names); }

    bool Active() const;
    void SetActive(bool active) { active ? Open() : Close(); }
    // Resolves the name against the current directory (letter case ignored when no exact match),
    // reads the header and the memo file. Engine failures carry the engine's message.
    void Open();
    void Close();
    // Another reader of the content this open table has read, with a cursor of its own, so that
    // pages can be composed side by side. It keeps that content: its First() never reads again.
    static std::unique_ptr<Table> ReaderOf(const Table& source);
    // The file it was opened on.
    const std::filesystem::path& FilePath() const;

    // Fail with "<component>: Cannot perform this operation on a closed dataset" when closed.
    void First();
    void Next();
    void Last();
    bool Eof() const;

    FieldRef FieldByName(std::string_view name) { return FieldRef(*this, std::string(name)); }
    // The column at a place in Fields(): of two columns with the same name, each reads its own bytes,
    // while FieldByName finds the first.
    FieldRef FieldAt(std::size_t column) { return FieldRef(*this, column); }

    // The columns, in header order (system columns such as _NullFlags left out).
    const std::vector<FieldDef>& Fields() const;

    // Positions of records for a walk that revisits records (one pass that groups them):
    // Position() names the current record, MoveTo() makes it current again (Eof false).
    std::size_t Position() const;
    void MoveTo(std::size_t position);
    // Tells that the record at a position is about to be visited (a hint; positions past the end are let be).
    void Prefetch(std::size_t position) const;
    // The positions a walk may start from, deleted records included: a walk can be split into parts.
    // These are the whole records in the file, which a table cut short holds fewer of than its header
    // promises (RecordsInHeader).
    std::size_t PositionCount() const;
    std::size_t RecordsInHeader() const;
    // Begins a walk at the first live record at or after a position; Eof when there is none.
    void FirstFrom(std::size_t position);

    // What a reading holds, as bytes, so that a run can tell whether what a page reads has changed:
    // the current record (its deletion flag and the columns read, as in the file), every record one after
    // the other, and the code page its texts are converted from (0: taken as they are).
    std::string_view RecordBytes() const;
    std::string_view RecordsBytes() const;
    int CodePage() const;

    // What the reading took on trust or left out, one line each, in the system code page: an unknown
    // language driver read in the system code page, a .cpg file that names no code page, a memo file that
    // does not exist, records past the header's count, a last record one byte short.
    const std::vector<std::string>& ReadingNotes() const;
    // True when the column keeps its values in a memo file that does not exist: a value there that is
    // not blank fails to read with the engine's message.
    bool InMissingMemoFile(std::size_t column) const;

private:
    friend class FieldRef;
    struct Impl;
    void RequireOpen() const;
    int FieldIndex(std::string_view name) const; // -1 when missing
    std::string_view FieldText(int index, std::string& scratch);
    std::int32_t FieldInteger(int index, std::string& scratch);
    std::optional<DecimalDigits> FieldDigits(int index);
    std::uint64_t Generation() const;

    std::string componentName_;
    std::string tableName_;
    std::vector<std::string> columnsRead_;
    std::unique_ptr<Impl> impl_;
};

} // namespace veldra
