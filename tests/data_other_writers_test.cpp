// Tables as other programs write them, which other readers open: each kind a small fixture of our writer,
// dumped whole, with the notes the reading tells.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "data/Dump.h"
#include "data_test_helpers.h"

namespace veldra::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Builds small tables with the peculiarities other programs leave in them, opens each with Table
// and compares the whole dump and the notes with fixed texts. A WriterCase holds a function that
// writes the table and its side files, so Patched can change the bytes and WithoutMemo can take
// the memo file away before anything is opened. The main test runs each case in a folder of its
// own and puts the real paths into the expected notes. The tests after it read single fields,
// where a missing memo file or an unreadable type fails with a message and is not shown as blank.
struct WriterCase {
    const char* label;
    std::function<void(const fs::path& table)> write; // the table file and whatever lies beside it
    std::string dump;
    std::string notes; // "{T}" stands for the table's path, "{D}" for its folder's with a separator
    // The extension matters to where memos are kept: the database container case sets "T.DBC", and
    // its memos go to a .dct file.
    const char* fileName = "T.DBF";
};

// Takes temporaries as well: the file is written before the full expression that made the writer
// ends.
void Save(const DbfWriter& writer, const fs::path& table) {
    writer.Write(table);
}

// The table's bytes, changed by patch before they are written; no memo file.
std::function<void(const fs::path&)> Patched(DbfWriter writer, std::function<void(std::string&)> patch) {
    // The function owns the writer and the patch, since it runs long after the case list was
    // built. Each call patches a new copy of the bytes.
    return [writer = std::move(writer), patch = std::move(patch)](const fs::path& table) {
        std::string bytes = writer.DbfBytes();
        patch(bytes);
        WriteFileBytes(table, bytes);
    };
}

// A table whose memo file was not shipped beside it.
std::function<void(const fs::path&)> WithoutMemo(DbfWriter writer) {
    return [writer = std::move(writer)](const fs::path& table) {
        // Write also makes the memo file, and only then is it removed. The records thus keep real
        // references to memo blocks, as in a table that was copied without its memo file.
        writer.Write(table);
        fs::remove(writer.MemoPath(table));
    };
}

// The header takes 32 + 2 * 32 + 1 = 97 bytes and a record 1 + 4 + 3 = 8, so the file has 97 + 16
// + 1 = 114 bytes. The patches count on this: the terminator is at offset 96, and size - 2 is the
// last byte of the second record, where the digit 8 stands.
DbfWriter TwoColumns(std::uint8_t languageDriver = 0) {
    DbfWriter writer({{"CODE", 'C', 4}, {"QTY", 'N', 3}}, DbfVersion::DBase3, languageDriver);
    writer.Add({"ab", "7"}).Add({"cd", "8"});
    return writer;
}

const std::string kMissingDbt = "{T}: the memo file {D}T.DBT does not exist; no value kept in it can be read";

// The list is built at the first call and lives until the program ends, so the reference stays
// valid.
const std::vector<WriterCase>& WriterCases() {
    static const std::vector<WriterCase> cases = {
        {"memo file missing, every memo blank",
         WithoutMemo(std::move(DbfWriter({{"CODE", 'C', 3}, {"NOTE", 'M', 10}}, DbfVersion::DBase3Memo)
                                   .Add({"a", ""})
                                   .Add({"b", ""}))),
         "CODE\tNOTE\na\t\nb\t\n", kMissingDbt},
        {"memo file missing, no records",
         WithoutMemo(DbfWriter({{"CODE", 'C', 3}, {"NOTE", 'M', 10}}, DbfVersion::DBase4Memo)),
         "CODE\tNOTE\n", kMissingDbt},
        {"memo file missing, memos dumped blank",
         WithoutMemo(std::move(DbfWriter({{"CODE", 'C', 3}, {"NOTE", 'M', 10}}, DbfVersion::DBase3Memo)
                                   .Add({"a", "gone"})
                                   .Add({"b", ""}))),
         "CODE\tNOTE\na\t\nb\t\n", kMissingDbt},
        {"time stamps, row versions and integers of other writers",
         [](const fs::path& table) {
             // Integers of 2, 4 and 8 bytes, plain and counting up, and one with two decimals.
             DbfWriter writer({{"TS", '=', 8},
                               {"AT", '@', 8},
                               {"RV", '^', 8},
                               {"I2", 'I', 2},
                               {"I4", 'I', 4},
                               {"I8", 'I', 8},
                               {"A2", '+', 2},
                               {"A8", '+', 8},
                               {"PRICE", 'I', 4, 2}});
             // A time stamp given as a date alone is dumped without a time of day, as the expected
             // 12/31/2025 shows.
             writer.Add({"20260704083000", "20251231", "42", "-2", "123456", "-12345678901", "7",
                         "9000000000", "12.5"});
             // Blank time stamps are dumped as empty texts, while a stored 0 in an integer or row
             // version column stays "0" and is not taken for blank.
             writer.Add({"", "", "0", "0", "0", "0", "0", "0", "0"});
             Save(writer, table);
         },
         "TS\tAT\tRV\tI2\tI4\tI8\tA2\tA8\tPRICE\n"
         "7/4/2026 8:30:00 AM\t12/31/2025\t42\t-2\t123456\t-12345678901\t7\t9000000000\t12.5\n"
         "\t\t0\t0\t0\t0\t0\t0\t0\n"},
        {"W wider than a blob pointer: UTF-16LE text",
         [](const fs::path& table) {
             // The width decides how W is read: 64 bytes hold the text itself, 10 bytes hold a
             // reference into the memo file.
             DbfWriter writer({{"NAME", 'W', 64}, {"BLOB", 'W', 10}, {"CODE", 'C', 2}},
                              DbfVersion::DBase4Memo);
             // The writer is given UTF-8. In the dump the e with acute becomes the single byte
             // 0xE9, and the Cyrillic letter, which the Western code page lacks, becomes "?".
             writer.Add({"ModelVersion", "bytes", "a"})
                 .Add({"6", "", "b"})
                 .Add({"Caf\xC3\xA9 \xD0\x96", "", "c"});
             Save(writer, table);
         },
         "NAME\tBLOB\tCODE\nModelVersion\tbytes\ta\n6\t\tb\nCaf\xE9 ?\t\tc\n"},
        {"database container: memos in a .dct",
         [](const fs::path& table) {
             DbfWriter writer({{"OBJECTNAME", 'C', 8}, {"PROPERTY", 'M', 4}}, DbfVersion::VisualFoxPro);
             writer.Add({"orders", "a property"});
             Save(writer, table);
         },
         "OBJECTNAME\tPROPERTY\norders\ta property\n", "", "T.DBC"},
        {"header terminator '-'", Patched(TwoColumns(), [](std::string& b) { b[32 + 2 * 32] = '-'; }),
         "CODE\tQTY\nab\t7\ncd\t8\n"},
        {"no fields, terminator 0x0D",
         [](const fs::path& table) {
             // Each record is its deletion flag and nothing else. The dump still gives one line
             // for the column names and one for each record, all empty: three line ends for two
             // records.
             Save(std::move(DbfWriter(std::vector<DbfColumn>{}).Add({}).Add({})), table);
         },
         "\n\n\n"},
        {"no fields, terminator 0x0A",
         Patched(std::move(DbfWriter(std::vector<DbfColumn>{}).Add({})),
                 [](std::string& b) { b[32] = '\x0A'; }),
         "\n\n"},
        {"_NullFlags in a dBase III table",
         [](const fs::path& table) {
             // The first nullable column has bit 0 of the flags and the second bit 1, so 0x01
             // makes NAME null and 0x02 makes QTY null. The s suffix is needed for "\x00", which
             // would otherwise be an empty text. The flags column itself does not appear in the
             // dump.
             DbfWriter writer({{"NAME", 'C', 4, 0, DbfFieldFlag::Nullable},
                               {"QTY", 'N', 3, 0, DbfFieldFlag::Nullable},
                               {"_NullFlags", '0', 1, 0, DbfFieldFlag::System}});
             writer.Add({"abc", "1", "\x00"s}).Add({"", "2", "\x01"s}).Add({"def", "", "\x02"s});
             Save(writer, table);
         },
         "NAME\tQTY\nabc\t1\n\t2\ndef\t\n"},
        {"unknown language driver: the system code page",
         [](const fs::path& table) {
             // 0xFC is u with diaeresis in the Western code page that en_US brings, so the byte
             // comes out as it went in.
             Save(std::move(DbfWriter({{"NAME", 'C', 8}}, DbfVersion::DBase3, 0x7F).Add({"M\xFCller"})),
                  table);
         },
         "NAME\nM\xFCller\n",
         "{T}: unknown language driver id 0x7F; its texts are read in the system code page"},
        {"unknown language driver under a .cpg that names a code page",
         [](const fs::path& table) {
             // In code page 850 the same letter is 0x81. The expected 0xFC shows that the .cpg was
             // followed, and no note is expected although the driver id is unknown.
             Save(std::move(DbfWriter({{"NAME", 'C', 8}}, DbfVersion::DBase3, 0xF0).Add({"M\x81ller"})),
                  table);
             WriteFileBytes(table.parent_path() / "T.cpg", "850");
         },
         "NAME\nM\xFCller\n"},
        {".cpg that holds no code page name",
         [](const fs::path& table) {
             // Driver 0x02 means code page 850, so the text is still decoded rightly once the .cpg
             // is passed over.
             Save(std::move(DbfWriter({{"NAME", 'C', 8}}, DbfVersion::DBase3, 0x02).Add({"M\x81ller"})),
                  table);
             // A web page saved under the name of a .cpg. The note quotes only its beginning, with
             // each line end turned into two blanks, so the long filling must not show up in it.
             WriteFileBytes(table.parent_path() / "T.cpg",
                            "<!DOCTYPE html>\r\n<html lang=\"en\">\r\n<head><title>404 Not Found</title>" +
                                std::string(2300, ' ') + "</head></html>\r\n");
         },
         "NAME\nM\xFCller\n",
         "{T}: the code page file {D}T.cpg names no code page (it begins \"<!DOCTYPE html>  <html "
         "lang=\"en\">  "
         "<head\"...); the language driver is used"},
        {"more whole records than the header counts",
         Patched(TwoColumns(), [](std::string& b) { PatchLe32(b, 4, 0); }), "CODE\tQTY\n",
         "{T}: the header promises 0 records, the file holds 2; the records past the header's count are not "
         "read"},
        {"last record one byte short before the end marker",
         Patched(TwoColumns(), [](std::string& b) { b.erase(b.size() - 2, 1); }), "CODE\tQTY\nab\t7\ncd\t\n",
         "{T}: the last record is one byte short, the end marker in place of its last byte, which is read as "
         "a "
         "blank"},
    };
    return cases;
}

TEST(DataOtherWriters, ReadAsOtherReadersReadThem) {
    // Dates, times, decimal signs and the code page of the dump depend on the regional settings;
    // the expected texts are those of en_US.
    ScopedRegional regional("en_US");
    for (const WriterCase& c : WriterCases()) {
        SCOPED_TRACE(c.label);
        // A new folder for each case keeps the .cpg and memo files of one case from being found by
        // the next.
        TempDir dir;
        const fs::path path = dir.Path() / c.fileName;
        c.write(path);
        Table table("Table1");
        table.SetTableName(path.string());
        table.Open();
        std::ostringstream out;
        DumpTable(table, out);
        EXPECT_EQ(out.str(), c.dump);
        std::string notes = c.notes;
        // Each pass replaces one token and searches again from the start, which ends because the
        // paths put in contain no such token.
        for (std::size_t at; (at = notes.find("{T}")) != std::string::npos;)
            notes.replace(at, 3, path.string());
        // Appending an empty name gives the folder's path its closing separator.
        for (std::size_t at; (at = notes.find("{D}")) != std::string::npos;)
            notes.replace(at, 3, (dir.Path() / "").string());
        EXPECT_EQ(UnreadRecordsNote(table), notes);
    }
}

// Outside the dump, a value kept in a missing memo file fails when it is read, with the message a
// missing memo file gave at open; blank values and other columns read on.
TEST(DataOtherWriters, AMissingMemoFileFailsAtTheFirstValueKeptInIt) {
    DbfWriter writer({{"CODE", 'C', 3}, {"NOTE", 'M', 10}}, DbfVersion::DBase4Memo);
    writer.Add({"a", ""}).Add({"b", "gone"});
    TableFixture fixture(writer);
    // Removed after the fixture has written both files and before the table is opened, so Open
    // already meets the gap and must not fail on it.
    fs::remove(writer.MemoPath(fixture.path));
    Table& table = fixture.Opened();
    EXPECT_EQ(TextOf(table, "NOTE"), "");
    table.Next();
    EXPECT_EQ(TextOf(table, "CODE"), "b");
    EXPECT_EQ(FailureOf([&] { TextOf(table, "NOTE"); }),
              "Memo file does not exist.\nTable: " + fixture.path.string() +
                  "\nMemo file: " + (fixture.dir.Path() / "T.DBT").string());
    // A reading that leaves the memo column out needs no memo file, and tells of none.
    table.Close();
    // Set between Close and Open, so that the next reading takes CODE alone.
    table.SetColumnsRead({"CODE"});
    table.Open();
    EXPECT_EQ(UnreadRecordsNote(table), "");
}

TEST(DataOtherWriters, IntegersAndColumnsOfNoTable) {
    DbfWriter writer({{"BIG", 'I', 8}, {"SMALL", 'I', 2}, {"ODD", '+', 19}});
    writer.Add({"3000000000", "-32768", ""});
    TableFixture fixture(writer);
    Table& table = fixture.Opened();
    // 3000000000 fits the 8-byte column but exceeds 2147483647, the largest 32-bit integer. It has
    // to fail and not wrap round.
    EXPECT_EQ(FailureOf([&] { table.FieldByName("BIG").AsInteger(); }),
              "'3000000000' is not a valid integer value");
    EXPECT_EQ(table.FieldByName("SMALL").AsInteger(), -32768);
    // A column that cannot be read does not keep the table from opening; the failure comes with
    // the first read of that column and names its type and length.
    EXPECT_EQ(FailureOf([&] { TextOf(table, "ODD"); }),
              "Table1: Field 'ODD' has type '+' with length 19, which cannot be read");

    // A file with neither fields nor records still opens, and a lookup by name then fails like any
    // other unknown field.
    TableFixture none(DbfWriter(std::vector<DbfColumn>{}).DbfBytes(), "N.DBF");
    Table& empty = none.Opened();
    EXPECT_TRUE(empty.Fields().empty());
    EXPECT_EQ(FailureOf([&] { TextOf(empty, "CODE"); }), "Table1: Field 'CODE' not found");
}

} // namespace
} // namespace veldra::testing
