// Small helpers of the dBase reader tests: a table written into a fresh folder, failure messages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "DbfWriter.h"
#include "TestSupport.h"
#include "data/Table.h"
#include "platform/Failure.h"

namespace veldra::testing {

// A table file in its own temporary folder, opened as Table1.
struct TableFixture {
    TempDir dir;
    std::filesystem::path path;
    Table table{"Table1"};

    explicit TableFixture(const DbfWriter& writer, const std::string& fileName = "T.DBF") {
        path = dir.Path() / fileName;
        writer.Write(path);
        table.SetTableName(path.string());
    }
    // Bytes written as the table file, e.g. a patched header.
    TableFixture(const std::string& bytes, const std::string& fileName) {
        path = dir.Path() / fileName;
        WriteFileBytes(path, bytes);
        table.SetTableName(path.string());
    }
    Table& Opened() {
        table.Open();
        table.First();
        return table;
    }
};

// A Visual FoxPro table of nullable and variable-length columns, three records. _NullFlags bits: NAME's
// null bit 0; NOTE (V) its length bit 1 and null bit 2; RAW (Q) its length bit 3; QTY its null bit 4.
// Record 2 has NAME and QTY null and the lengths of NOTE (2) and RAW (2) set; record 3 has NOTE null.
inline DbfWriter VisualFoxProNullsTable() {
    using namespace std::string_literals;
    const std::uint8_t nullable = DbfFieldFlag::Nullable;
    DbfWriter writer({{"NAME", 'C', 6, 0, nullable},
                      {"NOTE", 'V', 8, 0, nullable},
                      {"RAW", 'Q', 4},
                      {"QTY", 'N', 4, 0, nullable},
                      {"_NullFlags", '0', 1, 0, DbfFieldFlag::System | DbfFieldFlag::Binary}},
                     DbfVersion::VisualFoxPro);
    writer.Add({"full", "abcdefgh", "wxyz", "5", "\x00"s});
    writer.Add({"", "ab\0\0\0\0\0\x02"s, "\x01\x02\x00\x02"s, "", "\x1B"s});
    writer.Add({"x", "\0\0\0\0\0\0\0\0"s, "", "7", "\x04"s});
    return writer;
}

// The text of one field of the current record.
inline std::string TextOf(Table& table, const std::string& name) {
    return table.FieldByName(name).AsString();
}

// Little-endian patches of header words.
inline void PatchLe16(std::string& bytes, std::size_t at, unsigned value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}
inline void PatchLe32(std::string& bytes, std::size_t at, unsigned long value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

} // namespace veldra::testing
