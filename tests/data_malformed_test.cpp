// Malformed and extreme table files: each opens and reads, or fails with a clear message; none crashes.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "data/Dump.h"
#include "data_test_helpers.h"

namespace veldra::testing {
namespace {

// Feeds damaged, foreign and extreme table bytes to Table and checks the exact failure text or the
// records read. Many of the refusal cases start from Base, a valid table of 116 bytes (97 of
// header, two records of 9, one end marker), and overwrite one header value, so the numbers in the
// expected messages follow from that layout. TableFixture or WriteFileBytes puts the bytes into a
// temporary file, which Table then opens. The last test spreads repeatable random damage over
// tables and memo files of four formats, and accepts a Failure but no other exception.
std::string Base() {
    DbfWriter writer({{"CODE", 'C', 4}, {"QTY", 'N', 4, 0}});
    writer.Add({"A", "1"}).Add({"B", "2"});
    return writer.DbfBytes(); // header 97 bytes, records of 9
}

// One refused input. The loop calls bytes to build the file, and description is the message
// without its last line, since the path in "Table: ..." is known only once the fixture has made
// the file.
struct MalformedCase {
    const char* label;
    std::function<std::string()> bytes;
    std::string description;
};

TEST(DataMalformed, RefusedWithTheEngineMessage) {
    const std::vector<MalformedCase> cases = {
        {"empty file", [] { return std::string(); },
         "Not a dBase table.\nThe header is shorter than 32 bytes (the file has 0)."},
        {"text file", [] { return std::string("hello, this is no table but plain text\r\n"); },
         "Not a dBase table.\nThe version byte $68 is not one of dBase III, IV, 5, 7, FoxPro or Visual "
         "FoxPro."},
        {"dBase II",
         [] {
             std::string b = Base();
             b[0] = 0x02;
             return b;
         },
         "Not a dBase table.\nThe version byte $02 is not one of dBase III, IV, 5, 7, FoxPro or Visual "
         "FoxPro."},
        {"header length tiny",
         [] {
             std::string b = Base();
             // The header length is the 16-bit little-endian word at offset 8. A length of 10 ends
             // inside the fixed 32 bytes, before the first descriptor could start.
             PatchLe16(b, 8, 10);
             return b;
         },
         "Not a dBase table.\nThe header length of 10 bytes leaves no room for field descriptors."},
        {"text whose first letter is a version byte",
         [] { return std::string("Customer codes, as we have them\r\n"); },
         "Not a dBase table.\nThe header length of 25376 bytes is more than the file's 33 bytes."},
        {"a long text whose header length fits",
         [] {
             // 'C' passes as a version byte, so the text is read as a header. Offsets 10 and 11
             // hold "od", which is 0x646F = 25711 as a record length, or 25710 without the
             // deletion flag. The text must grow past the 25376 bytes that " c" at offset 8 gives
             // as header length, or the case before this one would be repeated.
             std::string text = "Customer codes: ";
             while (text.size() < 30000) text += "C0001 Alpha; C0002 Beta; ";
             return text;
         },
         "Not a dBase table.\nThe fields take 1108000 bytes, but a record has 25710 after its deletion flag."},
        {"header past the file",
         [] {
             std::string b = Base();
             PatchLe16(b, 8, 60000);
             return b;
         },
         "Corrupt table: the header length of 60000 bytes is more than the file's 116 bytes."},
        {"record length 0",
         [] {
             std::string b = Base();
             // The word at offset 10 is the record length, which counts the deletion flag and so
             // is at least 1 in a readable table.
             PatchLe16(b, 10, 0);
             return b;
         },
         "Not a dBase table.\nThe record length is 0."},
        {"fields longer than the record",
         [] {
             std::string b = Base();
             // A record of 5 bytes leaves 4 after the deletion flag, while CODE and QTY take 4 + 4
             // = 8.
             PatchLe16(b, 10, 5);
             return b;
         },
         "Corrupt table header: the fields take 8 bytes, but a record has 4 after its deletion flag."},
        {"field length past the record",
         [] {
             std::string b = Base();
             // Byte 16 of a descriptor is the field length, and the first descriptor starts at 32.
             // CODE becomes 200 bytes wide, so the fields take 200 + 4 = 204.
             b[32 + 16] = char(200);
             return b;
         },
         "Corrupt table header: the fields take 204 bytes, but a record has 8 after its deletion flag."},
        {"descriptor past the header",
         [] {
             std::string b = Base();
             // The first descriptor fills offsets 32 to 63. The second would need 64 to 95, but
             // the header now ends at 74.
             PatchLe16(b, 8, 74);
             return b;
         },
         "Corrupt table header: field descriptor 2 at offset 64 runs past the header length of 74 bytes."},
    };
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.label);
        // The fixture writes the file without opening it, so the failure comes from the Open call
        // below.
        TableFixture fixture(c.bytes(), "BAD.DBF");
        EXPECT_EQ(FailureOf([&] { fixture.table.Open(); }),
                  c.description + "\nTable: " + fixture.path.string());
        EXPECT_FALSE(fixture.table.Active());
    }
}

TEST(DataMalformed, FolderInsteadOfAFile) {
    TempDir dir;
    // The path exists and has a table's extension, so what is refused is the kind of thing found
    // there and not a missing file.
    std::filesystem::create_directory(dir.Path() / "X.DBF");
    Table table("Table1");
    table.SetTableName((dir.Path() / "X.DBF").string());
    EXPECT_EQ(FailureOf([&] { table.Open(); }),
              "Not a dBase table.\nIt is not a regular file but a folder.\nTable: " +
                  (dir.Path() / "X.DBF").string());
}

TEST(DataMalformed, WidestTableOpens) {
    // 255 character columns of 254 bytes: records of 64,771 bytes.
    std::vector<DbfColumn> columns;
    std::vector<std::string> values;
    for (int i = 1; i <= 255; ++i) {
        columns.push_back({"F" + std::to_string(i), 'C', 254});
        // Each value fills its column to the last byte and ends in the last digit of the column
        // number, so a cut text or a shifted field offset shows in the comparison. F255 ends in
        // 255 % 10 = 5.
        values.push_back(std::string(253, 'a') + std::to_string(i % 10));
    }
    DbfWriter writer(columns);
    writer.Add(values).Add(values);
    EXPECT_EQ(writer.RecordLength(), 64771u);
    TableFixture fixture(writer);
    Table& table = fixture.Opened();
    EXPECT_EQ(table.Fields().size(), 255u);
    table.Next();
    EXPECT_EQ(TextOf(table, "F255"), std::string(253, 'a') + "5");
}

TEST(DataMalformed, HugeHeaderWordsAllocateNothing) {
    // A record length of 65,535 and a count near 2^32 over a file of a few hundred bytes.
    std::string bytes = Base();
    PatchLe32(bytes, 4, 0xFFFFFFFEul);
    // The fields still fit such a record, so the header is accepted. Only 116 - 97 = 19 bytes
    // follow it, less than one record, and the table opens empty.
    PatchLe16(bytes, 10, 65535);
    TableFixture fixture(bytes, "BIG.DBF");
    Table& table = fixture.Opened();
    EXPECT_TRUE(table.Eof()); // no whole record is present
    table.Last();
    EXPECT_TRUE(table.Eof());
}

// Deterministic byte noise over valid tables of each format: whatever the damage, opening and
// dumping either work or fail with a Failure.
TEST(DataMalformed, DamagedTablesNeverCrash) {
    struct Sample {
        std::uint8_t version;
        std::vector<DbfColumn> columns;
        std::vector<std::string> values;
    };
    using namespace std::string_literals;
    const std::vector<Sample> bases = {
        {DbfVersion::DBase3Memo,
         {{"CODE", 'C', 5}, {"QTY", 'N', 5, 1}, {"WHEN", 'D', 8}, {"OK", 'L', 1}, {"NOTE", 'M', 10}},
         {"ab", "1.5", "20260101", "T", "a memo text"}},
        {DbfVersion::VisualFoxPro,
         {{"NAME", 'V', 6, 0, DbfFieldFlag::Nullable},
          {"PRICE", 'Y', 8},
          {"STAMP", 'T', 8},
          {"NOTE", 'M', 4},
          {"RATE", 'B', 8},
          {"_NullFlags", '0', 1, 0, DbfFieldFlag::System}},
         {"abc", "1.25", "20260101120000", "memo", "0.5", "\x00"s}},
        {DbfVersion::DBase7Memo,
         {{"ID", '+', 4}, {"AMOUNT", 'O', 8}, {"STAMP", '@', 8}, {"NOTE", 'M', 10}},
         {"7", "-2.5", "20260101120000", "seven"}},
        {DbfVersion::FoxPro, {{"NAME", 'C', 300}, {"NOTE", 'M', 10}, {"PIC", 'G', 10}}, {"long", "x", "y"}},
    };
    // A fixed seed makes the same damage in each run, so a failure can be repeated.
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of a generator modulo 2^32 repeat after short periods, and the callers use
        // % on small numbers, so the lowest eight are dropped.
        return seed >> 8;
    };
    int opened = 0, refused = 0;
    for (const Sample& base : bases) {
        DbfWriter writer(base.columns, base.version);
        // The middle one of the three records is marked deleted.
        for (int i = 0; i < 3; ++i) writer.Add(base.values, i == 1);
        const std::string dbf = writer.DbfBytes(), memo = writer.MemoBytes();
        for (int round = 0; round < 150; ++round) {
            std::string damaged = dbf, damagedMemo = memo;
            std::string& target = (round % 4 == 3) ? damagedMemo : damaged;
            // Even rounds hit the first 80 bytes, where the header and the first descriptors lie;
            // odd rounds hit any byte. Every fourth round damages the memo file instead. The
            // target must not be empty, because its size is a divisor here.
            const std::size_t span =
                (round % 2 == 0) ? std::min<std::size_t>(target.size(), 80) : target.size();
            for (int hits = 1 + static_cast<int>(next() % 4); hits > 0; --hits)
                target[next() % span] = static_cast<char>(next() & 0xFF);
            // Every fifth round also cuts the target to between 0 and its full size; the + 1 lets
            // it stay whole.
            if (round % 5 == 4) target.resize(next() % (target.size() + 1));
            TempDir dir;
            const auto path = dir.Path() / "T.DBF";
            WriteFileBytes(path, damaged);
            WriteFileBytes(writer.MemoPath(path), damagedMemo);
            Table table("Table1");
            table.SetTableName(path.string());
            try {
                table.Open();
                // Counted before the dump, so a table that opens and then fails while being dumped
                // adds to both counters.
                ++opened;
                std::ostringstream out;
                DumpTable(table, out);
            } catch (const Failure&) {
                ++refused;
            }
        }
    }
    // Damage that was always refused, or never, would leave one of the two paths untried.
    EXPECT_GT(opened, 0);
    EXPECT_GT(refused, 0);
}

} // namespace
} // namespace veldra::testing
