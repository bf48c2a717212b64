// The file formats: memo files of each form, Visual FoxPro's system column and backlink, dBase 7's
// descriptors, version bytes, and the table's code page from the header or a .cpg file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sstream>

#include "data/Dump.h"
#include "data_test_helpers.h"

namespace veldra::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Builds table files with DbfWriter, in part patches their bytes at fixed offsets, and checks what
// the table reads from them or how it refuses them. The fixture puts the files into a folder of
// its own; a test that renames or cuts the memo file, or adds a .cpg file, does so after making
// the fixture and before opening the table. Contents are compared field by field through TextOf or
// as a whole through DumpTable. Where text is converted or dates are formed, a ScopedRegional
// comes before the opening, since the expected bytes belong to that locale's code page and date
// form.
const std::string kLong = [] {
    std::string text;
    // Lines of 8, 9 and 10 bytes as the number grows from one digit to three: 80 + 810 + 500 =
    // 1390 bytes in all.
    for (int i = 0; i < 150; ++i) text += "line " + std::to_string(i) + "\r\n";
    return text; // longer than one block of any form
}();

struct MemoCase {
    const char* label;
    std::uint8_t version;
    // Width of the memo column, which holds the number of the memo's block: 10 characters of
    // digits in the older forms, a 4-byte binary number in Visual FoxPro.
    int pointerLength;
    std::uint32_t blockSize; // 0: the writer's default
    const char* memoExtension;
};

TEST(DataFormats, MemoOfEveryForm) {
    const std::vector<MemoCase> cases = {
        {"dBase III", DbfVersion::DBase3Memo, 10, 0, ".DBT"},
        {"dBase IV", DbfVersion::DBase4Memo, 10, 0, ".DBT"},
        {"dBase IV 64-byte blocks", DbfVersion::DBase4Memo, 10, 64, ".DBT"},
        {"dBase 7", DbfVersion::DBase7Memo, 10, 0, ".DBT"},
        {"FoxPro", DbfVersion::FoxPro, 10, 0, ".FPT"},
        {"FoxPro 512-byte blocks", DbfVersion::FoxPro, 10, 512, ".FPT"},
        {"Visual FoxPro", DbfVersion::VisualFoxPro, 4, 0, ".FPT"},
    };
    // The empty memo and the one of several blocks stand in the middle, so the memos after them
    // are found only if the blocks before were counted rightly.
    const std::vector<std::string> memos = {"Short note", "", kLong, "tab\there", "last"};
    for (const MemoCase& c : cases) {
        SCOPED_TRACE(c.label);
        DbfWriter writer({{"CODE", 'C', 3}, {"NOTE", 'M', c.pointerLength}}, c.version);
        if (c.blockSize != 0) writer.SetMemoBlockSize(c.blockSize);
        for (std::size_t i = 0; i < memos.size(); ++i) writer.Add({std::to_string(i), memos[i]});
        TableFixture fixture(writer);
        // Checks that the memo file has the extension of its format before reading, so that a
        // wrong name is reported as such and not as blank memos.
        EXPECT_TRUE(fs::exists(fixture.dir.Path() / ("T"s + c.memoExtension)));
        Table& table = fixture.Opened();
        std::vector<std::string> read;
        for (; !table.Eof(); table.Next()) read.push_back(TextOf(table, "NOTE"));
        EXPECT_EQ(read, memos);
    }
}

TEST(DataFormats, MemoFileFoundIgnoringLetterCase) {
    DbfWriter writer({{"NOTE", 'M', 10}}, DbfVersion::DBase3Memo);
    writer.Add({"found"});
    TableFixture fixture(writer);
    // Renamed between writing and opening, so the table has to look for a name that differs from
    // the written one in letter case alone.
    fs::rename(fixture.dir.Path() / "T.DBT", fixture.dir.Path() / "t.dbt");
    EXPECT_EQ(TextOf(fixture.Opened(), "NOTE"), "found");
}

// A memo block that cannot be read is no value: the memo is blank and the table reads on.
TEST(DataFormats, MemoBlockPastTheEndIsBlank) {
    struct Case {
        const char* label;
        std::uint8_t version;
        // Chosen so that the first memo stays whole and the second, which starts at 1024 or 576,
        // is lost or cut. With 576 + 4 only half of its 8-byte FoxPro block header is left; with +
        // 100 the header is there but promises more text than the file holds.
        std::size_t keep; // bytes of the memo file kept
    };
    const std::vector<Case> cases = {
        {"dBase III block gone", DbfVersion::DBase3Memo, 1024},
        {"dBase IV length runs past", DbfVersion::DBase4Memo, 1024 + 100},
        {"FoxPro header cut", DbfVersion::FoxPro, 576 + 4},
        {"FoxPro length runs past", DbfVersion::FoxPro, 576 + 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DbfWriter writer({{"CODE", 'C', 3}, {"NOTE", 'M', 10}}, c.version);
        // The damaged memo stands between a readable one and an empty one, which shows that the
        // records on both sides are still read.
        writer.Add({"one", "x"}).Add({"two", std::string(1200, 'y')}).Add({"six", ""});
        TableFixture fixture(writer);
        const fs::path memo = writer.MemoPath(fixture.path);
        // The record still points at the block after the cut, as only the memo file is shortened
        // and the table file stays as written.
        WriteFileBytes(memo, ReadFileBytes(memo).substr(0, c.keep));
        fixture.table.Open();
        std::ostringstream out;
        DumpTable(fixture.table, out);
        EXPECT_EQ(out.str(), "CODE\tNOTE\none\tx\ntwo\t\nsix\t\n");
    }
}

TEST(DataFormats, MemoBlockZeroOrBlankIsBlank) {
    DbfWriter writer({{"NOTE", 'M', 10}}, DbfVersion::DBase3Memo);
    writer.Add({"real"});
    // Three ways to write "no memo" in the 10 characters of the column: a right-aligned zero,
    // blanks, and zeros all through. Raw records are needed because they set the block number
    // itself and not a memo's text.
    writer.AddRaw("         0").AddRaw("          ").AddRaw("0000000000");
    TableFixture fixture(writer);
    Table& table = fixture.Opened();
    std::vector<std::string> read;
    for (; !table.Eof(); table.Next()) read.push_back(TextOf(table, "NOTE"));
    EXPECT_EQ(read, (std::vector<std::string>{"real", "", "", ""}));
}

TEST(DataFormats, VisualFoxProNullsAndVariableLengths) {
    const DbfWriter writer = VisualFoxProNullsTable();
    TableFixture fixture(writer);
    Table& table = fixture.Opened();
    // Captures the table by reference, so each call reads the record the table stands on at that
    // moment.
    const auto row = [&] {
        return std::vector<std::string>{TextOf(table, "NAME"), TextOf(table, "NOTE"), TextOf(table, "RAW"),
                                        TextOf(table, "QTY")};
    };
    EXPECT_EQ(row(), (std::vector<std::string>{"full", "abcdefgh", "wxyz", "5"}));
    table.Next();
    EXPECT_EQ(row(), (std::vector<std::string>{"", "ab", "\x01\x02"s, ""}));
    // The quantity without a value is blank as text but 0 as an integer, so a caller that needs to
    // tell it from a real zero must look at the text.
    EXPECT_EQ(table.FieldByName("QTY").AsInteger(), 0);
    table.Next();
    // The four NULs come back in full: RAW holds bytes, and the rule that a character text ends at
    // its first NUL must not reach it.
    EXPECT_EQ(row(), (std::vector<std::string>{"x", "", std::string(4, '\0'), "7"}));
}

TEST(DataFormats, VisualFoxProBacklinkBeforeTheRecords) {
    DbfWriter writer({{"CODE", 'C', 3}, {"NOTE", 'M', 4}}, DbfVersion::VisualFoxPro);
    writer.Add({"abc", "memo"});
    const std::string bytes = writer.DbfBytes();
    EXPECT_EQ(bytes[0], '\x30');
    // The header length lies at offsets 8 and 9, low byte first: 32 + 64 + 1 + 263 = 360, or 0x68
    // and 0x01. The casts keep a byte of 0x80 or more from turning negative before the two are
    // joined.
    EXPECT_EQ(static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8,
              32 + 2 * 32 + 1 + 263);
    TableFixture fixture(writer);
    Table& table = fixture.Opened();
    // Reads rightly only if the records are taken to start at the header length; right after the
    // terminator the reader would land in the 263 bytes of the backlink.
    EXPECT_EQ(TextOf(table, "CODE"), "abc");
    EXPECT_EQ(TextOf(table, "NOTE"), "memo");
}

TEST(DataFormats, DBase7DescriptorsAndLongNames) {
    const std::string longName = "A_FIELD_NAME_OF_THIRTY_TWO_CHARS";
    // Guards the test itself: the name must fill all 32 characters of the dBase 7 name field,
    // leaving no room for a closing NUL.
    ASSERT_EQ(longName.size(), 32u);
    DbfWriter writer({{longName, 'C', 5}, {"ID", '+', 4}, {"NOTE", 'M', 10}, {"WHEN", 'D', 8}},
                     DbfVersion::DBase7Memo);
    writer.Add({"hello", "1", "seven", "20260704"});
    TableFixture fixture(writer);
    ScopedRegional regional("en_US");
    Table& table = fixture.Opened();
    EXPECT_EQ(table.Fields()[0].name, longName);
    EXPECT_EQ(TextOf(table, "a_field_name_of_thirty_two_chars"), "hello");
    EXPECT_EQ(table.FieldByName("ID").AsInteger(), 1);
    EXPECT_EQ(TextOf(table, "NOTE"), "seven");
    EXPECT_EQ(TextOf(table, "WHEN"), "7/4/2026");
}

TEST(DataFormats, VersionBytesRead) {
    // Several of these versions announce a memo file, but the table has no memo column and must
    // open without one. The two columns are of types that exist in all of them.
    for (const std::uint8_t version :
         {0x03, 0x83, 0x43, 0x63, 0x8B, 0xCB, 0x05, 0x04, 0x8C, 0xF5, 0xFB, 0x30, 0x31, 0x32}) {
        // The cast makes the trace print a number; a uint8_t would be streamed as a character.
        SCOPED_TRACE(static_cast<int>(version));
        DbfWriter writer({{"CODE", 'C', 4}, {"QTY", 'N', 3, 0}}, version);
        writer.Add({"abc", "12"});
        TableFixture fixture(writer);
        Table& table = fixture.Opened();
        EXPECT_EQ(TextOf(table, "CODE"), "abc");
        EXPECT_EQ(TextOf(table, "QTY"), "12");
    }
}

// "Müller" in code page 850 and as the system code page 1252 of en_US has it.
const std::string kMuller850 = "M\x81ller";
// The escape ends before the "l", which is no hexadecimal digit. Literals further down whose next
// letter is a "d" have to be split at that place.
const std::string kMuller1252 = "M\xFCller";

TEST(DataFormats, CharacterAndMemoTextsAreConvertedToTheSystemCodePage) {
    ScopedRegional regional("en_US");
    DbfWriter writer({{"NAME", 'C', 10}, {"NOTE", 'M', 10}}, DbfVersion::DBase3Memo,
                     0x02 /* code page 850 */);
    // The memo's text lies in another file, which has to be converted by the code page named in
    // the table's header.
    writer.Add({kMuller850, kMuller850 + " memo"});
    TableFixture fixture(writer);
    Table& table = fixture.Opened();
    EXPECT_EQ(TextOf(table, "NAME"), kMuller1252);
    EXPECT_EQ(TextOf(table, "NOTE"), kMuller1252 + " memo");
}

TEST(DataFormats, BinaryColumnsAreNotConverted) {
    ScopedRegional regional("en_US");
    DbfWriter writer({{"NAME", 'C', 10}, {"CODE", 'C', 10, 0, DbfFieldFlag::Binary}},
                     DbfVersion::VisualFoxPro, 0x02);
    // The same bytes go into both columns, so the binary flag alone accounts for the different
    // results.
    writer.Add({kMuller850, kMuller850});
    TableFixture fixture(writer);
    Table& table = fixture.Opened();
    EXPECT_EQ(TextOf(table, "NAME"), kMuller1252);
    EXPECT_EQ(TextOf(table, "CODE"), kMuller850);
}

TEST(DataFormats, CpgFileOverridesTheLanguageDriver) {
    ScopedRegional regional("en_US");
    struct Case {
        const char* label;
        std::uint8_t languageDriver;
        const char* cpgName; // file name of the .cpg
        std::string cpg;
        std::string stored;
        std::string expected;
    };
    // Each row tells the two sources apart by the character that differs: in the third, reading
    // \xFC by the driver's page 850 would give something other than the u with two dots. The UTF-8
    // row shrinks two bytes to one, and a file of blanks leaves the driver in force. The file
    // names also vary in letter case.
    const std::vector<Case> cases = {
        {"CP850 over no driver", 0x00, "T.cpg", "CP850\r\n", kMuller850, kMuller1252},
        {"850 over 1252 driver", 0x03, "T.CPG", "850", kMuller850, kMuller1252},
        {"1252 over 850 driver", 0x02, "t.cpg", "1252", kMuller1252, kMuller1252},
        {"UTF-8", 0x00, "T.cpg", "UTF-8", "M\xC3\xBCller", kMuller1252},
        {"empty file changes nothing", 0x02, "T.cpg", "  \n", kMuller850, kMuller1252},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DbfWriter writer({{"NAME", 'C', 10}}, DbfVersion::DBase3, c.languageDriver);
        writer.Add({c.stored});
        TableFixture fixture(writer);
        WriteFileBytes(fixture.dir.Path() / c.cpgName, c.cpg);
        EXPECT_EQ(TextOf(fixture.Opened(), "NAME"), c.expected);
    }
}

// A code page that cannot be used is reported by Open itself, before any text is read, whether it
// was named by the header or by a .cpg file.
TEST(DataFormats, UnconvertibleCodePageFailsAtOpen) {
    {
        DbfWriter writer({{"NAME", 'C', 10}}, DbfVersion::DBase3, 0x8E);
        writer.Add({"x"});
        TableFixture fixture(writer);
        EXPECT_EQ(FailureOf([&] { fixture.table.Open(); }),
                  "Language driver id 0x8E names code page 868 (Bulgarian MIK), which cannot be "
                  "converted.\nTable: " +
                      fixture.path.string() + "\nLanguage driver: $8E");
        // The failed opening must leave the table closed and not half open.
        EXPECT_FALSE(fixture.table.Active());
    }
    // UTF-16 is a real encoding but is refused just like an invented name, with the same message.
    for (const std::string name : {"KLINGON", "UTF-16"}) {
        DbfWriter writer({{"NAME", 'C', 10}});
        writer.Add({"x"});
        TableFixture fixture(writer);
        WriteFileBytes(fixture.dir.Path() / "T.cpg", name);
        EXPECT_EQ(FailureOf([&] { fixture.table.Open(); }),
                  "Unknown code page name '" + name + "'.\nTable: " + fixture.path.string() +
                      "\nCode page file: " + (fixture.dir.Path() / "T.cpg").string());
    }
}

// What tables that other programs wrote hold, each read as other readers read it: one fixture of our
// writer per case, dumped whole.
struct RealTableCase {
    const char* label;
    // A function, so the bytes are built when the case runs and not when the list is made.
    std::function<std::string()> bytes;
    // The whole output of DumpTable: a line of column names, then a line per record, with tabs
    // between the values. Names and values are in the code page of the case's locale.
    std::string dump;
    const char* locale = "en_US";
    std::string cpg; // the .cpg file beside the table, when not empty
};

// Takes the writer by value. Add returns a reference to the writer it was called on, so the cases
// below pass the end of a chain through std::move, which hands over the temporary before it dies
// with the full expression.
std::string Bytes(DbfWriter writer) {
    return writer.DbfBytes();
}

// 08:29:59.999 as Visual FoxPro stores 08:30:00, and two more milliseconds that round to a second.
std::string VisualFoxProStamps() {
    DbfWriter writer({{"STAMP", 'T', 8}}, DbfVersion::VisualFoxPro);
    writer.Add({"20260704083000"}).Add({"20261231235959"}).Add({"20260101120000"});
    std::string bytes = writer.DbfBytes();
    // Header 32, one descriptor 32, terminator 1, backlink 263, then the record's deletion flag 1
    // and the 4 bytes of the day: offset 333. The following records lie 9 bytes apart, 1 for the
    // flag and 8 for the column.
    const std::size_t first = 32 + 32 + 1 + 263 + 1 + 4; // the milliseconds of the first record
    PatchLe32(bytes, first, 30599999);                   // 08:29:59.999
    PatchLe32(bytes, first + 9, 86399600);               // 23:59:59.600: the next day's midnight
    PatchLe32(bytes, first + 18, 43200499);              // 12:00:00.499
    return bytes;
}

// A header of two descriptors whose terminator byte is another one.
std::string TerminatedBy(char terminator, std::uint8_t version = DbfVersion::DBase3) {
    DbfWriter writer({{"CODE", 'C', 4}, {"QTY", 'N', 3}}, version);
    writer.Add({"ab", "7"}).Add({"cd", "8"});
    std::string bytes = writer.DbfBytes();
    // Offset 96, the byte behind the 32-byte header and two 32-byte descriptors. The rest of the
    // header stays as written, so its length still says where the descriptors end.
    bytes[32 + 2 * 32] = terminator;
    return bytes;
}

const std::vector<RealTableCase>& RealTableCases() {
    static const std::vector<RealTableCase> cases = {
        {"Visual FoxPro date-times to the nearest second", VisualFoxProStamps,
         "STAMP\n7/4/2026 8:30:00 AM\n1/1/2027\n1/1/2026 12:00:00 PM\n"},
        {"two columns of one name",
         [] {
             return Bytes(
                 std::move(DbfWriter({{"Point_ID", 'C', 12}, {"Point_ID", 'N', 9}}).Add({"P-1", "42"})));
         },
         "Point_ID\tPoint_ID\nP-1\t42\n"},
        {"field names in the table's code page",
         [] {
             // The column name is converted like a value: \x9A in page 850 becomes \xDC in 1252.
             return Bytes(std::move(DbfWriter({{"M\x9ALLER", 'C', 4}}, DbfVersion::DBase3, 0x02).Add({"x"})));
         },
         "M\xDCLLER\nx\n"},
        {"field names in the code page of the .cpg file",
         [] {
             return Bytes(std::move(DbfWriter({{"CAF\xC3\x89", 'C', 6}}).Add({"caf\xC3\xA9"})));
         },
         "CAF\xC9\ncaf\xE9\n", "en_US", "UTF-8"},
        {"terminator 0x0A", [] { return TerminatedBy('\x0A'); }, "CODE\tQTY\nab\t7\ncd\t8\n"},
        {"terminator 0x00", [] { return TerminatedBy('\0'); }, "CODE\tQTY\nab\t7\ncd\t8\n"},
        {"Visual FoxPro terminator 0x00 before its backlink",
         [] { return TerminatedBy('\0', DbfVersion::VisualFoxPro); }, "CODE\tQTY\nab\t7\ncd\t8\n"},
        {"date column of 10 bytes",
         [] {
             // The date is taken from the first 8 of the 10 bytes. The second record holds only
             // seven digits, which is no date, so its line in the dump is empty.
             return Bytes(std::move(DbfWriter({{"TESTDATE", 'D', 10}}).Add({"20180101"}).Add({"2018013"})));
         },
         "TESTDATE\n1/1/2018\n\n"},
        {"columns of length 0",
         [] {
             // The three empty columns take no room in the record, so B must be found right behind
             // the 3 bytes of A.
             DbfWriter writer(
                 {{"A", 'C', 3}, {"EMPTY", 'C', 0}, {"FLAG", 'L', 0}, {"WHEN", 'D', 0}, {"B", 'N', 2}});
             return Bytes(std::move(writer.Add({"abc", "", "", "", "12"})));
         },
         "A\tEMPTY\tFLAG\tWHEN\tB\nabc\t\t\t\t12\n"},
        {"decimal counts on character columns",
         [] {
             // FoxPro keeps the high byte of a wide character column's length in the decimals,
             // which would make NAME 10 + 2 * 256 = 522 bytes. The record length fits only the
             // plain lengths, 1 + 10 + 6 + 5 = 22, and that decides for them.
             DbfWriter writer({{"NAME", 'C', 10, 2}, {"CITY", 'C', 6, 1}, {"QTY", 'N', 5, 1}});
             return Bytes(std::move(writer.Add({"Smith", "Rome", "2.5"})));
         },
         "NAME\tCITY\tQTY\nSmith\tRome\t2.5\n"},
        {"record length leaving out the deletion flag",
         [] {
             DbfWriter writer({{"CODE", 'C', 4}, {"QTY", 'N', 3}});
             std::string bytes = Bytes(std::move(writer.Add({"ab", "7"}).Add({"cd", "8"})));
             // The record length at offset 10 should be 1 + 4 + 3 = 8; 7 leaves out the flag. It
             // is accepted because the size of the file fits records of 8 bytes.
             PatchLe16(bytes, 10, 7);
             return bytes;
         },
         "CODE\tQTY\nab\t7\ncd\t8\n"},
        {"Mazovia",
         [] {
             // The literals are split because "d" is a hexadecimal digit and would be drawn into
             // the escape before it. The case needs pl_PL, as code page 1252 of en_US lacks some
             // of these letters.
             return Bytes(std::move(DbfWriter({{"NAME", 'C', 12}}, DbfVersion::DBase3, 0x69)
                                        .Add({"\x9C\xA2"
                                              "d\xA7"})));
         },
         "NAME\n\xA3\xF3"
         "d\xBF\n",
         "pl_PL"},
        {"Kamenicky",
         [] {
             return Bytes(
                 std::move(DbfWriter({{"NAME", 'C', 12}}, DbfVersion::DBase3, 0x68).Add({"\x9E\x88ka"})));
         },
         "NAME\n\xD8\xECka\n", "cs_CZ"},
    };
    return cases;
}

TEST(DataFormats, WhatRealTablesHold) {
    for (const RealTableCase& c : RealTableCases()) {
        SCOPED_TRACE(c.label);
        ScopedRegional regional(c.locale);
        TableFixture fixture(c.bytes(), "T.DBF");
        if (!c.cpg.empty()) WriteFileBytes(fixture.dir.Path() / "T.cpg", c.cpg);
        fixture.table.Open();
        std::ostringstream out;
        DumpTable(fixture.table, out);
        EXPECT_EQ(out.str(), c.dump);
        // None of these oddities may make the table believe that records are missing, as a wrongly
        // taken record length would.
        EXPECT_EQ(UnreadRecordsNote(fixture.table), "");
    }
}

TEST(DataFormats, ANameMetTwiceFindsItsFirstColumn) {
    DbfWriter writer({{"Point_ID", 'C', 12}, {"POINT_ID", 'N', 9}});
    writer.Add({"P-1", "42"});
    TableFixture fixture(writer);
    Table& table = fixture.Opened();
    EXPECT_EQ(TextOf(table, "point_id"), "P-1");
    // The second column cannot be reached by its name, as the lookup ignores case and stops at the
    // first match. Its position still finds it, and Name() keeps its own spelling.
    EXPECT_EQ(table.FieldAt(1).AsInteger(), 42);
    EXPECT_EQ(table.FieldAt(1).Name(), "POINT_ID");
}

// Length 0 is a blank value and no error, even for 'I', which is refused with a length of 3. As
// integers the numeric columns give 0, while the character column fails just as any blank text
// does.
TEST(DataFormats, ColumnsOfLengthZeroReadAsBlankValues) {
    DbfWriter writer({{"TEXT", 'C', 0}, {"QTY", 'N', 0}, {"ID", 'I', 0}, {"NOTE", 'M', 0}},
                     DbfVersion::VisualFoxPro);
    writer.Add({"", "", "", ""});
    TableFixture fixture(writer);
    Table& table = fixture.Opened();
    EXPECT_EQ(table.FieldByName("QTY").AsInteger(), 0);
    EXPECT_EQ(table.FieldByName("ID").AsInteger(), 0);
    EXPECT_EQ(TextOf(table, "NOTE"), "");
    EXPECT_EQ(FailureOf([&] { table.FieldByName("TEXT").AsInteger(); }), "'' is not a valid integer value");
}

// The cases the rules above must not stretch to: lengths that fit neither way, a record length short by
// one in a file whose size does not match the fields, a terminator-like byte where a descriptor fits or
// short of the header's end, a record length of 0.
TEST(DataFormats, WhatStaysRefused) {
    // Each pair holds the bytes of a table and the start of the message; the loop below adds the
    // path. The lambdas are called on the spot, so the patched files are ready before the loop
    // begins.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {[] {
             std::string bytes =
                 Bytes(std::move(DbfWriter({{"NAME", 'C', 10, 2}, {"QTY", 'N', 5}}).Add({"a", "1"})));
             // Neither reading of NAME fits the 11 bytes that 12 leaves after the flag: with the
             // decimals as high byte the fields take 522 + 5 = 527, without them 10 + 5 = 15.
             PatchLe16(bytes, 10, 12);
             return bytes;
         }(),
         "Corrupt table header: the fields take 527 bytes, but a record has 11 after its deletion flag."},
        {[] {
             std::string bytes = Bytes(
                 std::move(DbfWriter({{"CODE", 'C', 4}, {"QTY", 'N', 3}}).Add({"ab", "7"}).Add({"cd", "8"})));
             PatchLe16(bytes, 10, 7);
             // The four extra bytes are what tells this from the accepted table above: the file's
             // size no longer fits records of 8 bytes, so the short record length is not excused.
             return bytes + "more";
         }(),
         "Corrupt table header: the fields take 7 bytes, but a record has 6 after its deletion flag."},
        {[] {
             // Another byte in the terminator's place, but not as the header's last byte.
             std::string bytes = TerminatedBy('-');
             bytes.insert(32 + 2 * 32 + 1, 1, '\0');
             // The header now has 98 bytes, one more than 32 + 64 + 1. The odd byte at 96 is thus
             // not the last one and is taken as the start of a third descriptor, which would need
             // 32 bytes.
             PatchLe16(bytes, 8, 32 + 2 * 32 + 2);
             return bytes;
         }(),
         "Corrupt table header: field descriptor 3 at offset 96 runs past the header length of 98 bytes."},
        {[] {
             // A record length of 0, even in a table of no fields.
             std::string bytes = Bytes(DbfWriter(std::vector<DbfColumn>{}));
             PatchLe16(bytes, 10, 0);
             return bytes;
         }(),
         "Not a dBase table.\nThe record length is 0."},
    };
    for (const auto& [bytes, message] : cases) {
        SCOPED_TRACE(message);
        TableFixture fixture(bytes, "T.DBF");
        EXPECT_EQ(FailureOf([&] { fixture.table.Open(); }), message + "\nTable: " + fixture.path.string());
    }
}

TEST(DataFormats, ATableCutShortSaysWhatWasNotRead) {
    DbfWriter writer({{"CODE", 'C', 4}});
    writer.Add({"a"}).Add({"b"}).Add({"c"}).Add({"d"}).Add({"e"});
    std::string bytes = writer.DbfBytes();
    // Removes 1 + 10 + 2 = 13 bytes. Of the 25 bytes of records 13 remain: two whole records of 5
    // and 3 bytes of the third, which must not appear in the dump.
    bytes.resize(bytes.size() - 1 - 2 * 5 - 2); // the end marker, two records and part of a third
    TableFixture fixture(bytes, "T.DBF");
    fixture.table.Open();
    std::ostringstream out;
    DumpTable(fixture.table, out);
    EXPECT_EQ(out.str(), "CODE\na\nb\n");
    // The count comes from the header, which the cut did not touch, so it differs from the two
    // records that can be read.
    EXPECT_EQ(fixture.table.RecordsInHeader(), 5u);
    EXPECT_EQ(UnreadRecordsNote(fixture.table),
              fixture.path.string() + ": the header promises 5 records, the file holds 2; the records past "
                                      "the last whole one are not read");
}

} // namespace
} // namespace veldra::testing
