// Publishing in the system code page of every language group: names read from tables in other code
// pages reach the customer list and the pages intact, and codes of double-byte characters make
// sheets that their links name.
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PublishFixture.h"
#include "data/Dump.h"
#include "platform/CharacterSet.h"
#include "platform/CodePage.h"
#include "platform/RegionalSettings.h"

namespace veldra::testing {
namespace {

namespace fs = std::filesystem;

struct LocaleCase {
    const char* locale;
    int systemCodePage;
    const char* tableCodePage; // as a .cpg file names it
    const char* code;          // UTF-8
    const char* name;          // UTF-8
};

// Codes hold characters outside ASCII; in the double-byte code pages they end in a byte 0x5C ("\"):
// ソ in 932, 乗 in 936, 許 in 950 (949 has no such byte; 가 is 0xB0 0xA1).
const LocaleCase kLocales[] = {
    {"ja_JP", 932, "932", "ソ1", "株式会社テスト"},   {"zh_CN", 936, "UTF-8", "乗1", "测试公司"},
    {"zh_TW", 950, "950", "許1", "測試公司"},         {"ko_KR", 949, "949", "가1", "주식회사 테스트"},
    {"he_IL", 1255, "862", "ש1", "שלום בע\"מ"},       {"ar_SA", 1256, "UTF-8", "ش1", "شركة الاختبار"},
    {"th_TH", 874, "874", "ก1", "บริษัท ทดสอบ"},        {"vi_VN", 1258, "UTF-8", "Đ1", "Công ty Đông Á"},
    {"ru_RU", 1251, "866", "Ж1", "Иванов и сыновья"}, {"pl_PL", 1250, "852", "Ł1", "Łódź Śląsk"},
    {"de_DE", 1252, "850", "Ø4", "Ørsted Müller"},    {"en_US", 1252, "1252", "É1", "Smith & Sons"},
};

void WriteCodePageFile(const fs::path& table, const char* codePage) {
    fs::path cpg = table;
    WriteFileBytes(cpg.replace_extension(".cpg"), codePage);
}

TEST(CodePages, EveryLocalePublishesItsNamesInItsOwnCodePage) {
    for (const LocaleCase& c : kLocales) {
        SCOPED_TRACE(c.locale);
        PublishFixture f(c.locale);
        EXPECT_EQ(Regional().codePage, c.systemCodePage);
        const int tableCodePage = CodePageByName(c.tableCodePage);
        const std::string tableCode = FromUtf8(c.code, tableCodePage);
        const std::string tableName = FromUtf8(c.name, tableCodePage);
        ASSERT_EQ(ToUtf8(tableName, tableCodePage), c.name) << "the table's code page holds the name";
        f.WriteCustomers({{tableCode, tableName, "Land"}, {"B", "Beta", "X"}});
        f.WriteRepairs({{.code = tableCode}, {.code = "B"}});
        WriteCodePageFile(f.Folder() / "Customer.DBF", c.tableCodePage);
        WriteCodePageFile(f.RepairPath(), c.tableCodePage);
        f.Open();
        f.Step1();
        f.Step2();

        // Everything is written in the system code page, and reads back as the table's text.
        const int system = c.systemCodePage;
        const std::string code = FromUtf8(c.code, system);
        const std::string name = FromUtf8(c.name, system);
        EXPECT_EQ(ToUtf8(name, system), c.name) << "the system code page holds the name";
        const std::string cust = f.File("cust.txt");
        EXPECT_NE(cust.find(code + "*" + name + " "), std::string::npos) << cust;
        EXPECT_NE(ToUtf8(cust, system).find(std::string(c.code) + "*" + c.name + " Land\r\n"),
                  std::string::npos);

        const std::string index = f.File("ZRepIndex.htm");
        EXPECT_NE(index.find("charset=" + BrowserCharsetName(system) + "\">\r\n"), std::string::npos);
        const std::string link = "<P><A HREF=\"Z" + code + ".htm\"><FONT SIZE=\"4\">" + name;
        EXPECT_NE(index.find(link), std::string::npos) << index;

        // The link, read as its page's charset says, names the sheet's file on disk.
        const std::string linked = ToUtf8("Z" + code + ".htm", system);
        const fs::path sheet = f.Folder() / fs::path(std::u8string(linked.begin(), linked.end()));
        ASSERT_TRUE(fs::exists(sheet)) << linked;
        EXPECT_NE(ReadFileBytes(sheet).find("<TITLE>Repairs of " + name), std::string::npos);
    }
}

TEST(CodePages, CharacterSetsOfDoubleByteCodePages) {
    // The second byte of a character may be an ASCII byte; a lone lead byte at the end is one character.
    EXPECT_EQ(CharacterCount("\x83\x5C"
                             "1",
                             932),
              2u);
    EXPECT_EQ(CharacterCount("\x83\x5C", 1252), 2u);
    EXPECT_EQ(CharacterCount("a\xB0", 949), 2u);
    EXPECT_EQ(CharacterCount("\xE6\xA0\xAA"
                             "a",
                             kUtf8CodePage),
              2u);
    EXPECT_FALSE(IsLeadByte(932, 0xA1)); // a half-width katakana: one byte
    EXPECT_TRUE(IsLeadByte(936, 0xA1));
    EXPECT_EQ(BrowserCharsetName(874), "windows-874");
    EXPECT_EQ(BrowserCharsetName(1258), "windows-1258");
}

TEST(CodePages, SheetNamesAreJudgedByCharacters) {
    TempDir dir;
    OutputFolder output(dir.Path());
    ScopedRegional japanese("ja_JP");
    // ソ is 0x83 0x5C: its second byte is no backslash.
    output.Prepare(std::vector<std::string>{"x"}, "Z\x83\x5C.htm").Commit();
    EXPECT_TRUE(fs::exists(dir.Path() / fs::path(u8"Zソ.htm")));
    // A backslash of its own, and a slash after a lead byte that has no second byte, are refused.
    for (const std::string name : {"Z\\\x83\x5C.htm", "Z\x83/x.htm"}) {
        const std::string failure =
            FailureOf([&] { output.Prepare(std::vector<std::string>{"x"}, name).Commit(); });
        const std::string expected = SaveFailure("Cannot create file " + name, dir.Path(), "Invalid argument");
#ifdef _WIN32
        EXPECT_EQ(WithoutReason(failure), WithoutReason(expected)); // Windows words the reason its own way
#else
        EXPECT_EQ(failure, expected);
#endif
    }
}

TEST(CodePages, DoubleByteCharactersCountAsOneAndKeepTheirSecondByte) {
    PublishFixture f("ja_JP");
    // Tables without a code page: their bytes are the system code page's.
    f.WriteCustomers({{"A", "\x83\x5C", "X"}});
    f.WriteRepairs(
        {{.code = "A", .icode = "51", .sheet = "\x83\x5C"}, {.code = "A", .icode = "51", .sheet = "7"}});
    f.Open();
    f.Step1({.stock = true});
    const std::string stock = f.File("REP_51_Stock.htm");
    EXPECT_NE(stock.find(".00\x83\x5C</TD>"), std::string::npos) << "one character gets two zeros";
    EXPECT_NE(stock.find(".007</TD>"), std::string::npos);

    std::ostringstream dump;
    DumpTable(f.customers, dump);
    EXPECT_EQ(dump.str(), "CUST_CODE\tCUST_NAME\tCOUNTRY\nA\t\x83\x5C\tX\n") << "no second backslash";
}

} // namespace
} // namespace veldra::testing
