// Per-thread caches: one object per thread and type, destroyed by our own code when its thread ends.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/Collation.h"
#include "platform/TextRoutines.h"
#include "platform/ThreadCache.h"
#include "publish/pages/PageBuffer.h"

namespace veldra::testing {
namespace {

std::atomic<int> made{0}, destroyed{0};

struct Counted {
    Counted() { ++made; }
    ~Counted() { ++destroyed; }
    std::string text = "kept";
};

struct Other {
    std::string text;
};

TEST(ThreadCache, OneObjectPerThreadAndTypeDestroyedWhenItsThreadEnds) {
    Counted& here = ThreadCache<Counted>();
    EXPECT_EQ(&ThreadCache<Counted>(), &here);
    EXPECT_NE(static_cast<void*>(&ThreadCache<Other>()), static_cast<void*>(&here));
    made = 0;
    destroyed = 0;

    constexpr int kThreads = 4;
    std::vector<const void*> seen(kThreads);
    std::atomic<int> using_{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            Counted& own = ThreadCache<Counted>();
            own.text.assign(100, 'x'); // storage of its own, freed with it
            seen[i] = &own;
            ++using_;
            while (using_.load() < kThreads) std::this_thread::yield(); // all alive at once
            EXPECT_EQ(&ThreadCache<Counted>(), &own);
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(made.load(), kThreads);
    EXPECT_EQ(destroyed.load(), kThreads); // each at its thread's end; this thread's is still in use
    EXPECT_EQ(std::set<const void*>(seen.begin(), seen.end()).size(), std::size_t{kThreads});
    EXPECT_EQ(seen.end(), std::find(seen.begin(), seen.end(), &here));
    EXPECT_EQ(ThreadCache<Counted>().text, "kept");
}

// What the workers of a side-by-side run keep per thread (the collator's texts, the date forms, the
// page charset), used by many threads that end one after another: the run of such threads once freed
// these caches twice on Windows.
TEST(ThreadCache, TheSystemsCachesOutliveManyThreadEnds) {
    ScopedRegional regional("en_US");
    const std::string expected = FormatShortDate(2024, 3, 9);
    PageBuffer header;
    AddPageHeader(header, "Title");
    const std::string headerText = header.Text();
    for (int round = 0; round < 50; ++round) {
        std::vector<std::thread> threads;
        std::atomic<int> wrong{0};
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([&] {
                PageBuffer lines;
                AddPageHeader(lines, "Title");
                if (lines.Text() != headerText) ++wrong;
                if (FormatShortDate(2024, 3, 9) != expected) ++wrong;
                if (ListCollation().Compare("\xE9t\xE9", "ete") <= 0) ++wrong; // not ASCII: the system's
            });
        }
        for (std::thread& thread : threads) thread.join();
        ASSERT_EQ(wrong.load(), 0) << "in round " << round;
    }
}

#ifdef VELDRA_DELIBERATE_FAULT
// A test build that must fail its run: a fault on a worker thread, the kind that once went unseen.
TEST(DeliberateFault, OnAWorkerThread) {
    std::thread([] {
        // Not address 0, which Wine leaves readable and writable: an address no process can map.
        volatile int* nowhere = reinterpret_cast<volatile int*>(~std::uintptr_t{0} - 15);
        *nowhere = 1;
    }).join();
}
#endif

} // namespace
} // namespace veldra::testing
