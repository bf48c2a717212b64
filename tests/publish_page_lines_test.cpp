// The line index over a page buffer's bytes: what a text view shows of a page.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "publish/pages/PageLines.h"

namespace veldra {
namespace {

// The lines a view shows of a text in the file form: split at each CR LF, the last one ending the text.
std::vector<std::string> SplitAtBreaks(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2)
        lines.push_back(text.substr(from, at - from));
    if (from < text.size()) lines.push_back(text.substr(from));
    return lines;
}

TEST(PageLines, EveryLineOfEveryBlockInPlace) {
    const std::size_t block = PageBuffer::kBlockBytes;
    // Lines that end a block exactly, cross into the next one, are longer than a block; empty lines;
    // a field holding CR LF (two lines in the file), a lone CR and a lone LF (no break).
    const std::vector<std::string> added = {"<HTML>",
                                            std::string(block - 10, 'a'),
                                            "b",
                                            std::string(20, 'c'),
                                            "",
                                            "two\r\nlines",
                                            "lone\rCR and lone\nLF\r",
                                            std::string(block * 2 + 5, 'd'),
                                            "\r\n",
                                            "</HTML>"};
    PageBuffer page;
    for (int round = 0; round < 2; ++round) { // the second page over the blocks the first left
        page.Clear();
        for (const std::string& line : added) page.Add(line);
        const std::vector<std::string> expected = SplitAtBreaks(page.Text());
        const PageLines lines(page);
        ASSERT_EQ(lines.Count(), expected.size());
        EXPECT_EQ(lines.Count(), added.size() + 2);
        std::size_t longest = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(lines.Line(i), expected[i]) << "line " << i;
            longest = std::max(longest, expected[i].size());
        }
        EXPECT_EQ(lines.LongestLine(), longest);
        EXPECT_EQ(lines.Line(7), "lone\rCR and lone\nLF\r");

        // A span of lines is their bytes as they lie, across blocks, without the last CR LF.
        for (const auto& [first, last] : {std::pair{0u, 12u}, std::pair{1u, 4u}, std::pair{3u, 3u}}) {
            std::string joined;
            for (const std::string_view piece : lines.Span(first, last)) joined += piece;
            std::string wanted;
            for (std::size_t i = first; i < last; ++i) wanted += expected[i] + (i + 1 < last ? "\r\n" : "");
            EXPECT_EQ(joined, wanted) << first << ".." << last;
        }
    }
}

TEST(PageLines, EmptyAndSmallPages) {
    PageBuffer page;
    EXPECT_EQ(PageLines(page).Count(), 0u);
    EXPECT_EQ(PageLines().Count(), 0u);
    page.Add("");
    const PageLines one(page);
    ASSERT_EQ(one.Count(), 1u);
    EXPECT_EQ(one.Line(0), "");
    EXPECT_EQ(one.LongestLine(), 0u);
    page.Clear();
    page.Add("Memo1");
    const PageLines memo(page);
    ASSERT_EQ(memo.Count(), 1u);
    EXPECT_EQ(memo.Line(0), "Memo1");
    EXPECT_EQ(memo.LongestLine(), 5u);
}

} // namespace
} // namespace veldra
