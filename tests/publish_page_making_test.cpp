// A page as its family declares it, made by the run: made again only when what it says it reads changed.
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

} // namespace
} // namespace veldra::testing
