// The progress line of veldra-publish: its totals, its text, and how often it is drawn.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/ConsoleProgress.h"

namespace veldra::cli {
namespace {

using std::chrono::seconds;
using Time = std::chrono::steady_clock::time_point;

TEST(ConsoleProgress, Line) {
    struct Case {
        std::size_t records, recordTotal, files, fileTotal;
        bool walked;
        seconds elapsed;
        std::string line;
    };
    const std::vector<Case> cases = {
        {0, 0, 0, 0, false, seconds(0), "0 of 0 records (100%), 0:00"},
        {65536, 980000, 0, 0, false, seconds(1), "65536 of 980000 records (6%), 0:01"},
        {980000, 980000, 12, 40, true, seconds(65), "980000 of 980000 records, 12 of 40 files (30%), 1:05"},
        {5, 5, 40, 40, true, seconds(3661), "5 of 5 records, 40 of 40 files (100%), 1:01:01"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConsoleProgress::Line(c.records, c.recordTotal, c.files, c.fileTotal, c.walked, c.elapsed),
                  c.line);
}

struct Drawn {
    std::vector<std::string> texts;
    ConsoleProgress::Sink Sink() {
        return [this](std::string_view text) { texts.emplace_back(text); };
    }
};

// A run of every list and the sheets of three customers; the all-repairs list has no row, so no
// cust01.txt before it. The clock moves by `step` at every reading.
std::vector<std::string> DrawRun(seconds step) {
    CustomerList customers;
    customers.entries = {"A*Alpha X", "B*Beta Y", "C*Gamma Z"};
    Drawn drawn;
    Time now{};
    ConsoleProgress progress(RunPlan{200000, {true, true, true}, true}, customers, drawn.Sink(), [&] {
        const Time time = now;
        now += step;
        return time;
    });
    const Progress& reports = progress.Reports();
    reports.recordsWalked(65536);
    reports.recordsWalked(131072);
    for (const char* file : {"cust.txt", "ZRepIndex.htm", "cust01.txt", "ZOpenRepairs.htm", "ZAllRepairs.htm",
                             "REP_51_Stock.htm", "REP_55_Stock.htm", "REP_61_Stock.htm", "REP_65_Stock.htm",
                             "REP_90_Stock.htm", "ZA.htm", "ZB.htm", "ZC.htm"})
        reports.fileWritten(file);
    reports.recordsWalked(65536); // a list's own walk, once the table has been read
    progress.End();
    EXPECT_EQ(progress.Files(), 13u);
    return drawn.texts;
}

TEST(ConsoleProgress, CountsReachTheirTotals) {
    const std::vector<std::string> texts = DrawRun(seconds(1));
    ASSERT_EQ(texts.size(), 2 + 13 + 1 + 1u); // every report draws when time has passed; End draws and ends
    EXPECT_EQ(texts[0], "\r65536 of 200000 records (32%), 0:01\x1b[K");
    EXPECT_EQ(texts[2], "\r200000 of 200000 records, 1 of 13 files (7%), 0:03\x1b[K");
    EXPECT_EQ(texts[5], "\r200000 of 200000 records, 4 of 13 files (30%), 0:06\x1b[K");
    EXPECT_EQ(texts[6], "\r200000 of 200000 records, 5 of 13 files (38%), 0:07\x1b[K"); // no cust01.txt
    EXPECT_EQ(texts[14], "\r200000 of 200000 records, 13 of 13 files (100%), 0:15\x1b[K");
    EXPECT_EQ(
        texts[15],
        "\r200000 of 200000 records, 13 of 13 files (100%), 0:16\x1b[K"); // End; the late walk drew nothing
    EXPECT_EQ(texts.back(), "\n");
}

// cust01.txt is one file however many repair lists save it, and none when no list has a row.
TEST(ConsoleProgress, CountsFilesNotSaves) {
    const struct {
        const char* label;
        Step1Options lists;
        std::vector<const char*> saves;
        const char* last;
    } cases[] = {
        {"both lists save cust01.txt",
         {true, true, false},
         {"cust.txt", "ZRepIndex.htm", "cust01.txt", "ZOpenRepairs.htm", "cust01.txt", "ZAllRepairs.htm"},
         "5 of 5 files (100%)"},
        {"only the second list has rows",
         {true, true, false},
         {"cust.txt", "ZRepIndex.htm", "ZOpenRepairs.htm", "cust01.txt", "ZAllRepairs.htm"},
         "5 of 5 files (100%)"},
        {"neither list has rows",
         {true, true, false},
         {"cust.txt", "ZRepIndex.htm", "ZOpenRepairs.htm", "ZAllRepairs.htm"},
         "4 of 4 files (100%)"},
        {"the open list alone, without rows",
         {true, false, false},
         {"cust.txt", "ZRepIndex.htm", "ZOpenRepairs.htm"},
         "3 of 3 files (100%)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CustomerList customers;
        Drawn drawn;
        ConsoleProgress progress(RunPlan{1, c.lists, false}, customers, drawn.Sink(), [] { return Time{}; });
        for (const char* file : c.saves) progress.Reports().fileWritten(file);
        progress.End();
        EXPECT_EQ(drawn.texts.at(drawn.texts.size() - 2),
                  std::string("\r1 of 1 records, ") + c.last + ", 0:00\x1b[K");
    }
}

TEST(ConsoleProgress, DrawsAtMostEveryTenthOfASecond) {
    // With no time passing, only the first report, the last file and End draw.
    const std::vector<std::string> texts = DrawRun(seconds(0));
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "\r65536 of 200000 records (32%), 0:00\x1b[K",
                         "\r200000 of 200000 records, 13 of 13 files (100%), 0:00\x1b[K",
                         "\r200000 of 200000 records, 13 of 13 files (100%), 0:00\x1b[K", "\n"}));
}

} // namespace
} // namespace veldra::cli
