// The page buffer, the page frame and saving pages into the output folder.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PublishFixture.h"
#include "publish/pages/PageLines.h"

namespace veldra::testing {
namespace {

namespace fs = std::filesystem;

TEST(PageFrame, FramesTheBodyExactly) {
    PageBuffer page;
    AddPageHeader(page, "");
    AddPageFooter(page);
    EXPECT_EQ(page.LineCount(), 10u);
    EXPECT_EQ(page.Text(), Page("", {}));
    EXPECT_NE(page.Text().find("<TITLE></TITLE>\r\n"), std::string::npos);

    page.Clear();
    AddPageHeader(page, "A <b> & \"q\" %s  ");
    page.Add("two\r\nlines");
    AddPageFooter(page);
    EXPECT_EQ(page.Text(), Page("A <b> & \"q\" %s  ", {"two\r\nlines"}));
    EXPECT_TRUE(page.Text().ends_with("</HTML>\r\n"));
}

TEST(PageFrame, DeclaresTheSystemCodePageInHeaderLineTwo) {
    const struct {
        const char* locale;
        const char* charset;
    } cases[] = {
        {"en_US", "windows-1252"}, {"de_DE", "windows-1252"}, {"pl_PL", "windows-1250"},
        {"ru_RU", "windows-1251"}, {"el_GR", "windows-1253"}, {"tr_TR", "windows-1254"},
        {"he_IL", "windows-1255"}, {"ar_SA", "windows-1256"}, {"lt_LT", "windows-1257"},
        {"vi_VN", "windows-1258"}, {"th_TH", "windows-874"},  {"ja_JP", "shift_jis"},
        {"zh_CN", "gbk"},          {"ko_KR", "euc-kr"},       {"zh_TW", "big5"},
    };
    for (const auto& c : cases) {
        ScopedRegional regional(c.locale);
        PageBuffer page;
        AddPageHeader(page, "T");
        AddPageFooter(page);
        EXPECT_EQ(page.LineCount(), 10u);
        const std::string text = page.Text();
        EXPECT_TRUE(text.starts_with(std::string("<HTML>\r\n<HEAD><META HTTP-EQUIV=\"Content-Type\" "
                                                 "CONTENT=\"text/html; charset=") +
                                     c.charset + "\">\r\n<TITLE>T</TITLE>\r\n</HEAD>\r\n"))
            << c.locale << ": " << text;
    }
}

TEST(PageBuffer, PagesOfManyBlocksKeepEveryLineInOrder) {
    // Lines that end a block exactly, lines that would cross into the next, one longer than a block.
    const std::size_t block = PageBuffer::kBlockBytes;
    const std::vector<std::string> lines = {std::string(block - 2, 'a'),
                                            "b",
                                            std::string(block - 10, 'c'),
                                            std::string(20, 'd'),
                                            std::string(block * 2 + 5, 'e'),
                                            "",
                                            "f"};
    std::string expected;
    for (const std::string& line : lines) expected += line + "\r\n";
    const RowFormat row("<%s|%s>");
    expected += "<" + std::string(block, 'g') + "|h>\r\n";
    {
        PageBuffer page;
        for (int round = 0; round < 2; ++round) { // the second page reuses what the first left
            page.Clear();
            for (const std::string& line : lines) page.Add(line);
            EXPECT_EQ(page.AddRow(row, {std::string(block, 'g'), "h"}),
                      "<" + std::string(block, 'g') + "|h>");
            ASSERT_EQ(page.Text(), expected);
            std::string joined;
            for (const std::string_view piece : page.Pieces()) joined += piece;
            EXPECT_EQ(joined, expected);
            EXPECT_EQ(page.Size(), expected.size());
            EXPECT_EQ(page.LineCount(), lines.size() + 1);
        }
        ReleaseSparePageBlocks(); // the blocks this page holds stay
        EXPECT_EQ(page.Text(), expected);
    }
    ReleaseSparePageBlocks();
    EXPECT_EQ(SparePageBlockBytes(), 0u);
}

// Lines added as the bytes of a file that holds them lie as lines added one by one do: each whole in one
// block, whatever block ends where.
TEST(PageBuffer, LinesAddedAsBytesLieWholeInBlocks) {
    const std::size_t block = PageBuffer::kBlockBytes;
    const std::string first(block / 2, 'h');
    std::string bytes;
    for (const std::string& line :
         {std::string(block / 2 - 100, 'a'), std::string(150, 'b'), std::string(block * 2, 'c'),
          std::string("x\ny\r"), std::string(), std::string(block - 5, 'd'), std::string("e")})
        bytes += line + "\r\n";
    PageBuffer page;
    page.Add(first);
    page.AddLines(bytes, 7);
    page.AddLines("f\r\n", 1);
    const std::string expected = first + "\r\n" + bytes + "f\r\n";
    ASSERT_EQ(page.Text(), expected);
    EXPECT_EQ(page.LineCount(), 9u);
    for (const std::string_view piece : page.Pieces()) EXPECT_TRUE(piece.ends_with("\r\n"));
    EXPECT_EQ(PageLines(page).Count(), 9u);
    EXPECT_EQ(PageLines(page).Line(4), "x\ny\r");
    for (const std::size_t from : {std::size_t{0}, first.size() + 2, block + 7, expected.size()}) {
        std::string joined;
        for (const std::string_view piece : page.PiecesFrom(from)) joined += piece;
        EXPECT_TRUE(joined == expected.substr(from)) << from;
    }
}

TEST(PageBuffer, LinesTakenFromAnotherBufferFollowAsTheyLay) {
    const std::size_t block = PageBuffer::kBlockBytes;
    PageBuffer rows;
    std::string expected = "head\r\n";
    for (const std::string& line : {std::string(block - 10, 'a'), std::string(block / 2, 'b'),
                                    std::string(2 * block, 'c'), std::string("d")}) {
        rows.Add(line);
        expected += line + "\r\n";
    }
    PageBuffer page;
    page.Add("head");
    page.TakeLines(rows);
    page.Add("foot");
    expected += "foot\r\n";
    EXPECT_TRUE(page.Text() == expected);
    EXPECT_EQ(page.LineCount(), 6u);
    EXPECT_EQ(PageLines(page).Line(4), "d");
    for (const std::string_view piece : page.Pieces()) EXPECT_TRUE(piece.ends_with("\r\n"));
    EXPECT_TRUE(rows.Empty());
    EXPECT_EQ(rows.Size(), 0u);
    rows.Add("again"); // the buffer given up is as a new one
    EXPECT_EQ(rows.Text(), "again\r\n");
}

TEST(OutputFolder, SavesWholeAndReplaces) {
    TempDir dir;
    OutputFolder output(dir.Path());
    WriteFileBytes(dir.Path() / "page.htm", std::string(10000, 'x'));
    PageBuffer page;
    page.Add("\xE9t\xE9"); // 8-bit bytes are written untouched
    output.Prepare(page, "page.htm").Commit();
    EXPECT_EQ(ReadFileBytes(dir.Path() / "page.htm"), "\xE9t\xE9\r\n");
    output.Prepare(std::vector<std::string>{}, "empty.txt").Commit();
    EXPECT_EQ(ReadFileBytes(dir.Path() / "empty.txt"), "");
    output.SyncFolder(); // as a run ends: the replaced file is removed by then
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2);
}

TEST(OutputFolder, RefusesNamesThatLeaveTheFolder) {
    TempDir dir;
    OutputFolder output(dir.Path() / "site");
    fs::create_directory(dir.Path() / "site");
    for (const std::string name : {"../x.htm", "a/b.htm", "a\\b.htm", "", ".", "..", "bell\a.htm"}) {
        EXPECT_EQ(FailureOf([&] { output.Prepare(std::vector<std::string>{"x"}, name).Commit(); }),
                  SaveFailure("Cannot create file " + name, dir.Path() / "site", "Invalid argument"));
    }
    EXPECT_TRUE(fs::is_empty(dir.Path() / "site"));
    EXPECT_FALSE(fs::exists(dir.Path() / "x.htm"));
}

} // namespace
} // namespace veldra::testing

namespace veldra::testing {
namespace {

// Puts a form of the page texts in force for one test, and the default back after it.
class ScopedPageTexts {
public:
    explicit ScopedPageTexts(RowTexts form) { SetPageTexts(form); }
    ~ScopedPageTexts() { SetPageTexts(RowTexts::AsTheyAre); }
};

// With texts for HTML, every page family's field texts and titles hold entities, from the one row
// filler: the markup of the formats stays, a sheet's link names its file, whose name on disk is the
// code's own; the text dumps are no pages and keep their bytes. By default the texts go in raw.
TEST(PageTexts, ForHtmlEscapesEveryFamilyFromOnePlace) {
    const std::string code = "A<&>\"1";
    const auto publish = [&](PublishFixture& f) {
        f.WriteCustomers({{code, "Baker <Tools> & Co", "Finland"}});
        f.WriteRepairs({{.code = code, .unit = "<b>SM</b>", .icode = "51", .open = "O", .price = "10"}});
        f.Open();
        f.Step1({.openRepairs = true, .allRepairs = true, .stock = true});
        f.Step2();
    };
    const std::string name = "Baker &lt;Tools&gt; &amp; Co Finland";
    {
        const ScopedPageTexts html(RowTexts::ForHtml);
        PublishFixture f;
        publish(f);
        const std::string index = f.File("ZRepIndex.htm");
        EXPECT_NE(
            index.find("<P><A HREF=\"ZA%3C%26%3E%221.htm\"><FONT SIZE=\"4\">" + name + "</FONT></A></P>"),
            std::string::npos)
            << index;
        EXPECT_NE(f.File("Z" + code + ".htm").find("<TITLE>Repairs of " + name + "</TITLE>\r\n"),
                  std::string::npos);
        EXPECT_NE(f.File("Z" + code + ".htm").find("<TD>&lt;b&gt;SM&lt;/b&gt;</TD>"), std::string::npos);
        EXPECT_NE(f.File("ZOpenRepairs.htm").find("<TR><TD>" + name + "</TD><TD>&lt;b&gt;SM&lt;/b&gt;</TD>"),
                  std::string::npos);
        EXPECT_NE(f.File("REP_51_Stock.htm")
                      .find("<TR><TD><P ALIGN=\"RIGHT\">1.</TD><TD><P "
                            "ALIGN=\"CENTER\">1</TD><TD>&lt;b&gt;SM&lt;/b&gt;"
                            "</TD><TD><P ALIGN=\"RIGHT\"></TD><TD><P ALIGN=\"RIGHT\">10.00</TD>  <p>\r\n"),
                  std::string::npos)
            << f.File("REP_51_Stock.htm");
        EXPECT_EQ(f.File("cust.txt"), Lines({code + "*Baker <Tools> & Co Finland"}));
    }
    PublishFixture raw;
    publish(raw);
    EXPECT_NE(raw.File("ZRepIndex.htm")
                  .find("<P><A HREF=\"Z" + code +
                        ".htm\"><FONT SIZE=\"4\">Baker <Tools> & Co "
                        "Finland</FONT></A></P>"),
              std::string::npos);
    EXPECT_NE(raw.File("Z" + code + ".htm").find("<TITLE>Repairs of Baker <Tools> & Co Finland</TITLE>"),
              std::string::npos);
}

} // namespace
} // namespace veldra::testing
