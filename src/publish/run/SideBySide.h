// Work side by side that ends exactly as one page after the other would, failures included.
//
// The rule, kept here and nowhere else: the side-by-side path never decides a failure. Whatever it meets
// (a value, a missing field, a file it cannot create or write, a descriptor, a thread or memory it cannot
// get), the work not yet in place is dropped and the run goes on one page after the other from there,
// so the failure, the files before it and the page buffer are those of a run that never ran side by side.
// For that to hold, what runs side by side reads at least what the pages read one after the other:
// when it succeeds, they would have too.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/TextFile.h"
#include "publish/run/Publication.h"
#include "publish/run/PublishedRecord.h"

namespace veldra {

// A file a page saved, to be put in place in the run's order, with the name to report.
struct SavedFile {
    std::optional<PreparedFile> file{}; // nothing: the file on disk holds its bytes already (kept)
    std::string name{};
    std::size_t bytes = 0;
    Hash128 hash{};                          // of its bytes, with a record
    std::optional<FileIdentity> kept{};      // the kept file as it is on disk
    std::vector<PagePart> parts{};           // of a page composed in parts, with a record
    std::optional<Hash128> endsInputs{};     // the last file of a composition with these inputs
    std::vector<ComposedFile> composition{}; // ... whose files these are
};

// The files a page job has saved, in the order it saved them.
struct PreparedSaves {
    std::vector<SavedFile> files;
};

// Runs the jobs as one after the other would: on worker threads (unless the publication asks for one page
// after the other) while this thread puts their files in place in job order and reports them. The
// workers keep only a few files and a few MiB ahead of what is in place. At the first job that fails, or
// file that cannot be put in place, the rest is run on this thread, one job after the other, from the
// first file not in place; the page buffer is always as the last job in place left it.
void ComposeInOrder(Publication& publication, const PageJobs& jobs);

// The same rule for a walk that reads in an order of its own (in parts, or one field of every record
// first): sideBySide runs unless the publication asks for one page after the other, and when it fails in
// any way, inOrder, which reads as the pages do, runs instead and decides. inOrder must set anew whatever
// sideBySide may have left half done.
template <typename SideBySide, typename InOrder>
auto SideBySideOrInOrder(const Publication& publication, SideBySide&& sideBySide, InOrder&& inOrder) {
    if (!publication.OneAfterTheOther()) {
        try {
            return sideBySide();
        } catch (...) {
            // Not lost: inOrder meets it again where the pages meet it, or finds it was of this path only.
        }
    }
    return inOrder();
}

// How many workers a run of this many jobs has: none when it is one page after the other.
std::size_t WorkersFor(const Publication& publication, std::size_t jobs);

// Makes something once for all the jobs of a run that need it: the first to ask makes it, the others
// wait; when making it fails, the next to ask makes it again. (std::call_once is not relied on for
// that: some of its implementations hang once the function it called has thrown.)
class OnceForAllJobs {
public:
    template <typename Make> void Run(Make&& make) {
        if (done_.load(std::memory_order_acquire)) return;
        std::lock_guard lock(mutex_);
        if (done_.load(std::memory_order_relaxed)) return;
        make();
        done_.store(true, std::memory_order_release);
    }

private:
    std::mutex mutex_;
    std::atomic<bool> done_{false};
};

} // namespace veldra
