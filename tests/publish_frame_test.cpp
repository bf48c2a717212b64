// The page buffer, the page frame and saving pages into the output folder.
#include <filesystem>

#include <gtest/gtest.h>

#include "PublishFixture.h"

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
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2);
}

TEST(OutputFolder, RefusesNamesThatLeaveTheFolder) {
    TempDir dir;
    OutputFolder output(dir.Path() / "site");
    fs::create_directory(dir.Path() / "site");
    for (const std::string name : {"../x.htm", "a/b.htm", "a\\b.htm", "", ".", "..", "bell\a.htm"}) {
        EXPECT_EQ(FailureOf([&] { output.Prepare(std::vector<std::string>{"x"}, name).Commit(); }),
                  "Cannot create file " + name);
    }
    EXPECT_TRUE(fs::is_empty(dir.Path() / "site"));
    EXPECT_FALSE(fs::exists(dir.Path() / "x.htm"));
}

} // namespace
} // namespace veldra::testing
