// The file formats: memo files of each form, Visual FoxPro's system column and backlink, dBase 7's
// descriptors, version bytes, and the table's code page from the header or a .cpg file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data_test_helpers.h"

namespace veldra::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

const std::string kLong = [] {
    std::string text;
    for (int i = 0; i < 150; ++i) text += "line " + std::to_string(i) + "\r\n";
    return text; // longer than one block of any form
}();

struct MemoCase {
    const char* label;
    std::uint8_t version;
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
    const std::vector<std::string> memos = {"Short note", "", kLong, "tab\there", "last"};
    for (const MemoCase& c : cases) {
        SCOPED_TRACE(c.label);
        DbfWriter writer({{"CODE", 'C', 3}, {"NOTE", 'M', c.pointerLength}}, c.version);
        if (c.blockSize != 0) writer.SetMemoBlockSize(c.blockSize);
        for (std::size_t i = 0; i < memos.size(); ++i) writer.Add({std::to_string(i), memos[i]});
        TableFixture fixture(writer);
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
    fs::rename(fixture.dir.Path() / "T.DBT", fixture.dir.Path() / "t.dbt");
    EXPECT_EQ(TextOf(fixture.Opened(), "NOTE"), "found");
}

TEST(DataFormats, MissingMemoFileFailsAtOpen) {
    DbfWriter writer({{"NOTE", 'M', 10}}, DbfVersion::DBase4Memo);
    writer.Add({"gone"});
    TableFixture fixture(writer);
    fs::remove(fixture.dir.Path() / "T.DBT");
    EXPECT_EQ(FailureOf([&] { fixture.table.Open(); }),
              "Memo file does not exist.\nTable: " + fixture.path.string() +
                  "\nMemo file: " + (fixture.dir.Path() / "T.DBT").string());
    EXPECT_FALSE(fixture.table.Active());
}

TEST(DataFormats, MemoBlockPastTheEndFailsAtItsRead) {
    struct Case {
        const char* label;
        std::uint8_t version;
        std::size_t keep; // bytes of the memo file kept
        std::string message;
    };
    const std::vector<Case> cases = {
        {"dBase III block gone", DbfVersion::DBase3Memo, 512,
         "(block 2, offset 1024) lies past the end of the memo file (512 bytes)."},
        {"dBase IV length runs past", DbfVersion::DBase4Memo, 1024 + 100,
         "(block 2, offset 1024) is 1208 bytes long, running past the end of the memo file (1124 bytes)."},
        {"FoxPro header cut", DbfVersion::FoxPro, 576 + 4,
         "(block 9, offset 576) has its block header cut off by the end of the memo file (580 bytes)."},
        {"FoxPro length runs past", DbfVersion::FoxPro, 576 + 100,
         "(block 9, offset 576) is 1200 bytes long, running past the end of the memo file (676 bytes)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DbfWriter writer({{"CODE", 'C', 3}, {"NOTE", 'M', 10}}, c.version);
        writer.Add({"one", "x"}).Add({"two", std::string(1200, 'y')});
        TableFixture fixture(writer);
        const fs::path memo = writer.MemoPath(fixture.path);
        WriteFileBytes(memo, ReadFileBytes(memo).substr(0, c.keep));
        Table& table = fixture.Opened();
        table.Next();
        const std::string message = FailureOf([&] { TextOf(table, "NOTE"); });
        EXPECT_EQ(message, "Corrupt memo file: the memo of field 'NOTE' in record 2 " + c.message +
                               "\nTable: " + fixture.path.string() + "\nMemo file: " + memo.string());
        EXPECT_EQ(TextOf(table, "CODE"), "two"); // the table stays usable
    }
}

TEST(DataFormats, MemoBlockZeroOrBlankIsBlank) {
    DbfWriter writer({{"NOTE", 'M', 10}}, DbfVersion::DBase3Memo);
    writer.Add({"real"});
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
    const auto row = [&] {
        return std::vector<std::string>{TextOf(table, "NAME"), TextOf(table, "NOTE"), TextOf(table, "RAW"),
                                        TextOf(table, "QTY")};
    };
    EXPECT_EQ(row(), (std::vector<std::string>{"full", "abcdefgh", "wxyz", "5"}));
    table.Next();
    EXPECT_EQ(row(), (std::vector<std::string>{"", "ab", "\x01\x02"s, ""}));
    EXPECT_EQ(table.FieldByName("QTY").AsInteger(), 0);
    table.Next();
    EXPECT_EQ(row(), (std::vector<std::string>{"x", "", std::string(4, '\0'), "7"}));
}

TEST(DataFormats, VisualFoxProBacklinkBeforeTheRecords) {
    DbfWriter writer({{"CODE", 'C', 3}, {"NOTE", 'M', 4}}, DbfVersion::VisualFoxPro);
    writer.Add({"abc", "memo"});
    const std::string bytes = writer.DbfBytes();
    EXPECT_EQ(bytes[0], '\x30');
    EXPECT_EQ(static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8,
              32 + 2 * 32 + 1 + 263);
    TableFixture fixture(writer);
    Table& table = fixture.Opened();
    EXPECT_EQ(TextOf(table, "CODE"), "abc");
    EXPECT_EQ(TextOf(table, "NOTE"), "memo");
}

TEST(DataFormats, DBase7DescriptorsAndLongNames) {
    const std::string longName = "A_FIELD_NAME_OF_THIRTY_TWO_CHARS";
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
    for (const std::uint8_t version :
         {0x03, 0x83, 0x43, 0x63, 0x8B, 0xCB, 0x05, 0x04, 0x8C, 0xF5, 0xFB, 0x30, 0x31, 0x32}) {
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
const std::string kMuller1252 = "M\xFCller";

TEST(DataFormats, CharacterAndMemoTextsAreConvertedToTheSystemCodePage) {
    ScopedRegional regional("en_US");
    DbfWriter writer({{"NAME", 'C', 10}, {"NOTE", 'M', 10}}, DbfVersion::DBase3Memo,
                     0x02 /* code page 850 */);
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

TEST(DataFormats, UnconvertibleCodePageFailsAtOpen) {
    {
        DbfWriter writer({{"NAME", 'C', 10}}, DbfVersion::DBase3, 0xF0);
        writer.Add({"x"});
        TableFixture fixture(writer);
        EXPECT_EQ(FailureOf([&] { fixture.table.Open(); }),
                  "Unknown language driver id 0xF0.\nTable: " + fixture.path.string() +
                      "\nLanguage driver: $F0");
        EXPECT_FALSE(fixture.table.Active());
    }
    DbfWriter writer({{"NAME", 'C', 10}});
    writer.Add({"x"});
    TableFixture fixture(writer);
    WriteFileBytes(fixture.dir.Path() / "T.cpg", "KLINGON");
    EXPECT_EQ(FailureOf([&] { fixture.table.Open(); }),
              "Unknown code page name 'KLINGON'.\nTable: " + fixture.path.string() +
                  "\nCode page file: " + (fixture.dir.Path() / "T.cpg").string());
}

} // namespace
} // namespace veldra::testing
