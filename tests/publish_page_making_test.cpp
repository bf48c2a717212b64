// A page as its family declares it, made by the run: made again only when what it says it reads changed.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PublishFixture.h"
#include "publish/run/PageMaking.h"
#include "publish/run/PublishedRecord.h"

namespace veldra::testing {
namespace {

// A page of every record's CUST_REF, which counts how often it is composed.
veldra::Page ReferencesPage(int& composed) {
    return {.fileName = "REFS.htm",
            .records = EveryRecord{},
            .reads = ReadsColumns{{"CUST_REF"}},
            .compose = [&composed](PageContext& page) {
                ++composed;
                PageBuffer& lines = page.Buffer();
                lines.Clear();
                AddPageHeader(lines, "References");
                FieldRef reference = page.Repairs().FieldByName("CUST_REF");
                page.Repairs().First();
                page.ForEachRecord([&] { lines.Add(reference.Text()); });
                AddPageFooter(lines);
            }};
}

TEST(PageMaking, APageIsMadeAgainOnlyWhenWhatItSaysItReadsChanged) {
    struct Round {
        std::string reference, unit;
        int composed; // so far
    };
    const TempDir out;
    int composed = 0;
    for (const Round& round : {Round{"r1", "u1", 1}, Round{"r1", "u1", 1}, Round{"r1", "u2", 1},
                               Round{"r2", "u2", 2}, Round{"r2", "u2", 2}}) {
        SCOPED_TRACE(round.reference + " " + round.unit);
        PublishFixture f;
        f.WriteCustomers({});
        f.WriteRepairs(
            {{.code = "A", .unit = round.unit, .ref = round.reference}, {.code = "B", .ref = "x"}});
        f.Open();
        Publication publication = f.Run();
        publication.output = OutputFolder(out.Path());
        PublishedRun published(publication.output, true, false);
        publication.published = &published;
        published.BeginPages(f.repairs, f.customerList, "LAST.htm", 1);
        PageRun run(publication);
        SharedWalks walks;
        MakePage(run, ReferencesPage(composed), walks);
        run.TakeKeptPage();
        published.Finish(true);

        EXPECT_EQ(composed, round.composed);
        const std::string expected = Page("References", {round.reference, "x"});
        EXPECT_EQ(ReadFileBytes(out.Path() / "REFS.htm"), expected);
        EXPECT_EQ(f.pageBuffer.Text(), expected); // kept or composed, the page buffer holds the page
    }
}

// The record after a run: what the run put in place, and of what it did not reach, what a stopped run
// keeps (every file and composition as recorded) and what a run that made every page keeps (the files
// still there, as stale; only its own compositions).
TEST(PageMaking, TheRecordKeepsWhatARunDidNotReachAsItWas) {
    const TempDir out;
    const OutputFolder output(out.Path());
    const auto place = [&](PublishedRun& run, const std::string& name, const std::string& bytes) {
        WriteFileBytes(out.Path() / name, bytes);
        run.PutInPlace(name, out.Path() / name, bytes.size(), HashOf(bytes), std::nullopt, {});
        run.Composed(HashOf("inputs of " + bytes), {{name, bytes.size(), HashOf(bytes)}});
    };
    const auto record = [&] {
        return PublishedRecord::Parse(ReadFileBytes(out.Path() / std::string(kPublishedRecordName))).value();
    };
    const auto names = [](const auto& map) {
        std::vector<std::string> keys;
        for (const auto& entry : map) keys.push_back(entry.second.empty() ? "" : entry.second.front().name);
        return keys;
    };
    {
        PublishedRun run(output, true, false);
        place(run, "a.htm", "a1");
        place(run, "b.htm", "b1");
        run.Finish(true);
    }
    {
        PublishedRun stopped(output, true, false);
        place(stopped, "a.htm", "a2");
        stopped.Finish(false);
    }
    PublishedRecord afterStop = record();
    EXPECT_EQ(afterStop.files.size(), 2u);
    EXPECT_EQ(afterStop.files.at("a.htm").hash, HashOf("a2"));
    EXPECT_EQ(afterStop.files.at("b.htm").hash, HashOf("b1"));
    EXPECT_EQ(afterStop.compositions.size(), 3u);
    {
        PublishedRun all(output, true, false);
        place(all, "a.htm", "a3");
        all.Finish(true);
        EXPECT_EQ(all.Tally().stale, 1u);
    }
    PublishedRecord afterAll = record();
    EXPECT_EQ(afterAll.files.size(), 2u);
    EXPECT_EQ(afterAll.files.at("a.htm").hash, HashOf("a3"));
    EXPECT_EQ(afterAll.files.at("b.htm").hash, HashOf("b1"));
    EXPECT_EQ(names(afterAll.compositions), std::vector<std::string>{"a.htm"});
}

} // namespace
} // namespace veldra::testing
