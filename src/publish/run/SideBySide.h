// Work side by side that ends exactly as one page after the other would, failures included.
//
// The rule, kept here and nowhere else: the side-by-side path never decides a failure. Whatever it meets
// (a value, a missing field, a file it cannot create or write, a descriptor, a thread or memory it cannot
// get), the work not yet in place is dropped and the run goes on one page after the other from there,
// so the failure, the files before it and the page buffer are those of a run that never ran side by side.
// For that to hold, what runs side by side reads at least what the pages read one after the other:
// when it succeeds, they would have too.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "publish/run/Publication.h"

namespace veldra {

// A page job makes its pages on the publication it is given: a reader of the repair table and a page
// buffer of its own, the customer list to read, saves left for the run to put in place (see
// ComposeInOrder). The customer table and the progress reports are not a job's to use.
using PageJobs = std::vector<std::function<void(PageRun& job)>>;

// What a run may hold composed but not yet in place, however many workers it has: enough for the workers
// to go on composing sheets while one of them composes a long list that comes first in order.
struct WorkAhead {
    std::size_t jobs = 0;
    std::size_t files = 0;       // prepared files (see PreparedFilesAtMost)
    std::size_t fileBytes = 0;   // their bytes, on disk
    std::size_t memoryBytes = 0; // of the pages kept for the page buffer to show
    static WorkAhead OfThisSystem();
};

// Runs the jobs as one after the other would: on worker threads, this one among them (unless the
// publication asks for one page after the other), each putting finished files in place in job order when
// its turn comes, and reporting them (one worker at a time, in order, on whichever thread put them in
// place). What the run holds ahead of what is in place stays within most. At the first job that fails, or
// file that cannot be put in place, the rest is run on this thread, one job after the other, from the first
// file not in place; the page buffer is always as the last job in place left it.
void ComposeInOrder(PageRun& run, const PageJobs& jobs, const WorkAhead& most = WorkAhead::OfThisSystem());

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

// How many workers a run of this many jobs has: none when it is one page after the other; by default
// one per so many records of the repair table, up to one per core the process may use.
std::size_t WorkersFor(const Publication& publication, std::size_t jobs);

} // namespace veldra
