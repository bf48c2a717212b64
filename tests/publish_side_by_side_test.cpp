// Pages composed side by side: put in place in job order, stopped at the first failure in that order.
#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "PublishFixture.h"
#include "platform/Failure.h"
#include "publish/run/OnceForAll.h"
#include "publish/run/SideBySide.h"

namespace veldra::testing {
namespace {

// Job i saves "J<i>a.txt" from lines and "J<i>b.htm" from its page buffer; the failing job throws
// between the two. With big pages, each page is more than a small page's room; with a line added after
// the save, the page buffer no longer holds what its file does.
struct PageShape {
    bool big = false;
    bool lineAfterSave = false;
};

std::string PageOf(std::size_t i, PageShape shape) {
    std::string text = "page " + std::to_string(i) + "\r\n";
    if (shape.big)
        for (int line = 0; line < 20000; ++line)
            text += "a line of a big page, " + std::to_string(line) + "\r\n";
    return text;
}

PageJobs NumberedJobs(std::size_t count, std::size_t failing, PageShape shape,
                      std::atomic<std::size_t>& started) {
    PageJobs jobs;
    for (std::size_t i = 0; i < count; ++i) {
        jobs.emplace_back([i, failing, shape, &started](PageRun& job) {
            ++started;
            const std::string n = std::to_string(i);
            job.Save(std::vector<std::string>{"job " + n}, "J" + n + "a.txt");
            PageBuffer& buffer = job.publication.pageBuffer;
            buffer.Clear();
            buffer.Add("page " + n);
            if (shape.big)
                for (int line = 0; line < 20000; ++line)
                    buffer.Add("a line of a big page, " + std::to_string(line));
            if (i == failing) throw Failure("job " + n + " failed");
            job.Save("J" + n + "b.htm");
            if (shape.lineAfterSave) buffer.Add("after the save");
        });
    }
    return jobs;
}

TEST(PageJobs, FilesArePutInPlaceInJobOrderUpToTheFirstFailure) {
    struct Case {
        std::size_t count, failing;
        unsigned jobs;
        PageShape shape;
    };
    for (const Case c :
         {Case{300, 1000, 0, {}}, Case{300, 1000, 8, {}}, Case{300, 0, 3, {}}, Case{300, 150, 8, {}},
          Case{1, 1000, 8, {}}, Case{40, 1000, 4, {.big = true}}, Case{40, 25, 4, {.big = true}},
          Case{40, 1000, 4, {true, true}}, Case{40, 25, 2, {true, true}}}) {
        SCOPED_TRACE(std::to_string(c.count) + " jobs, failing " + std::to_string(c.failing) + ", " +
                     std::to_string(c.jobs) + " side by side" + (c.shape.big ? ", big pages" : "") +
                     (c.shape.lineAfterSave ? ", a line after the save" : ""));
        PublishFixture f;
        f.WriteCustomers({});
        f.WriteRepairs({{.code = "A"}});
        f.Open();
        std::vector<std::string> reported;
        Progress progress;
        progress.fileWritten = [&](std::string_view name) { reported.emplace_back(name); };
        Publication publication = f.Run();
        publication.progress = &progress;
        publication.jobs = c.jobs;
        std::atomic<std::size_t> started{0};
        const PageJobs jobs = NumberedJobs(c.count, c.failing, c.shape, started);

        PageRun run(publication);
        const WorkAhead ahead{.jobs = 128, .files = 256, .fileBytes = 64 << 20, .memoryBytes = 64 << 20};
        const std::string failure = FailureOf([&] { ComposeInOrder(run, jobs, ahead); });
        std::vector<std::string> expected;
        const std::size_t done = std::min(c.count, c.failing + 1);
        for (std::size_t i = 0; i < done; ++i) {
            expected.push_back("J" + std::to_string(i) + "a.txt");
            if (i != c.failing) expected.push_back("J" + std::to_string(i) + "b.htm");
        }
        EXPECT_EQ(reported, expected); // reported in order, each once it is in place
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(f.OutputFiles(), expected); // and nothing else: no temporary file, nothing after
        if (c.failing < c.count) {
            EXPECT_EQ(failure, "job " + std::to_string(c.failing) + " failed");
            // The work ahead of the first file not in place is bounded (here 128 jobs), so the jobs far
            // past a failure are never made; the nearer ones may all have started before it is met.
            if (c.count > c.failing + 256) {
                EXPECT_LT(started.load(), c.count);
            }
        } else {
            EXPECT_EQ(failure, "(no failure)");
        }
        // As the last job left it.
        const bool saved = done - 1 != c.failing;
        EXPECT_EQ(f.pageBuffer.Text(),
                  PageOf(done - 1, c.shape) + (saved && c.shape.lineAfterSave ? "after the save\r\n" : ""));
    }
}

TEST(PageJobs, WhatAllJobsShareIsMadeOnceAndAgainAfterAFailure) {
    OnceForAllJobs once;
    int made = 0;
    EXPECT_EQ(FailureOf([&] { once.Run([&] { ++made, throw Failure("walk failed"); }); }), "walk failed");
    EXPECT_EQ(FailureOf([&] { once.Run([&] { ++made, throw Failure("walk failed again"); }); }),
              "walk failed again");
    std::vector<std::thread> jobs;
    for (int i = 0; i < 4; ++i) jobs.emplace_back([&] { once.Run([&] { ++made; }); });
    for (std::thread& job : jobs) job.join();
    once.Run([&] { ++made; });
    EXPECT_EQ(made, 3);
}

} // namespace
} // namespace veldra::testing
