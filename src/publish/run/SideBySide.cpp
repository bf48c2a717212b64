// The worker threads of a run, the in-order putting in place of what they composed, and the fall back to
// one job after the other.
#include "publish/run/SideBySide.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <optional>
#include <thread>

namespace veldra {

namespace {

constexpr std::size_t kMostWorkers = 8;
// What the workers may hold composed but not yet in place, per worker: jobs, open files and their bytes
// (on disk, and in the page buffers kept for the page buffer to show). Enough for a worker to go on
// composing while this thread waits its turn for a core (a sheet job is four small files): with less,
// the workers stop and start again in step with it, and the run loses a sixth of its speed.
constexpr std::size_t kJobsAheadPerWorker = 4;
constexpr std::size_t kFilesAheadPerWorker = 16;
constexpr std::size_t kBytesAheadPerWorker = std::size_t{16} << 20;

struct JobResult {
    bool failed = false; // its files are dropped at once
    PreparedSaves saves;
    PageBuffer pageBuffer; // as the job left it
    std::string keptPage;  // ... unless it kept its last page (see Publication::keptPage)
    std::size_t bytes = 0;
};

// How far the putting in place got: every job before job, and the first files of job.
struct Reached {
    std::size_t job = 0;
    std::size_t files = 0;
};

class Composer {
public:
    Composer(PageRun& run, const PageJobs& jobs, std::size_t workers)
        : run_(run), publication_(run.publication), jobs_(jobs), results_(jobs.size()), workers_(workers) {
        // Each reader is made here, before any worker runs, from the table as this thread left it.
        for (std::size_t i = 0; i < workers; ++i) readers_.push_back(Table::ReaderOf(publication_.repairs));
        try {
            for (std::size_t i = 0; i < workers; ++i)
                threads_.emplace_back([this, i] { Work(*readers_[i]); });
        } catch (...) {
            Stop();
            throw;
        }
    }
    ~Composer() { Stop(); }
    Composer(const Composer&) = delete;
    Composer& operator=(const Composer&) = delete;

    // Puts the jobs' files in place in job order and reports them, up to the first job that failed or
    // file that could not be put in place.
    void PutInPlace() {
        for (; reached_.job < results_.size(); ++reached_.job) {
            JobResult result = Take(reached_.job);
            if (result.failed) return;
            for (SavedFile& saved : result.saves.files) {
                try {
                    run_.PutInPlace(saved);
                } catch (...) {
                    return; // one after the other decides
                }
                ++reached_.files;
            }
            publication_.pageBuffer = std::move(result.pageBuffer);
            run_.keptPage = std::move(result.keptPage);
            reached_.files = 0;
        }
    }

    Reached Where() const { return reached_; }

private:
    bool HasRoom() const {
        return next_ < taken_ + kJobsAheadPerWorker * workers_ &&
               filesAhead_ < kFilesAheadPerWorker * workers_ && bytesAhead_ < kBytesAheadPerWorker * workers_;
    }

    void Work(Table& reader) {
        for (;;) {
            std::size_t i = 0;
            {
                std::unique_lock lock(mutex_);
                room_.wait(lock,
                           [&] { return stopped_ || failed_ || next_ >= results_.size() || HasRoom(); });
                if (stopped_ || failed_ || next_ >= results_.size()) return;
                i = next_++;
            }
            // Whatever fails here (memory too) fails the job, which the run's thread waits for: nothing
            // leaves this thread.
            JobResult result;
            try {
                Publication own{reader, publication_.customers, publication_.customerList, result.pageBuffer,
                                publication_.output};
                own.published = publication_.published;
                own.jobs = publication_.jobs; // not one after the other: the shared walks serve it
                PageRun job(own, &result.saves);
                jobs_[i](job);
                result.keptPage = std::move(job.keptPage);
            } catch (...) {
                result.failed = true;
                result.saves.files.clear(); // their descriptors and disk space go now
            }
            result.bytes = result.pageBuffer.Size();
            for (const SavedFile& saved : result.saves.files) result.bytes += saved.bytes;
            {
                std::lock_guard lock(mutex_);
                if (result.failed) failed_ = true; // no job after it is begun
                filesAhead_ += result.saves.files.size();
                bytesAhead_ += result.bytes;
                results_[i] = std::move(result);
            }
            ready_.notify_all();
        }
    }

    JobResult Take(std::size_t i) {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return results_[i].has_value(); });
        JobResult result = std::move(*results_[i]);
        results_[i].reset();
        ++taken_;
        filesAhead_ -= result.saves.files.size();
        bytesAhead_ -= result.bytes;
        lock.unlock();
        room_.notify_all();
        return result;
    }

    void Stop() noexcept {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        room_.notify_all();
        for (std::thread& thread : threads_) thread.join();
        threads_.clear();
    }

    PageRun& run_;
    Publication& publication_;
    const PageJobs& jobs_;
    std::vector<std::unique_ptr<Table>> readers_;
    std::vector<std::thread> threads_;

    std::mutex mutex_;
    std::condition_variable ready_;                 // a result is in
    std::condition_variable room_;                  // a result is taken, or the run stops
    std::vector<std::optional<JobResult>> results_; // filled by the workers, taken in order
    std::size_t workers_;
    std::size_t next_ = 0;  // the next job a worker takes
    std::size_t taken_ = 0; // results taken so far
    std::size_t filesAhead_ = 0, bytesAhead_ = 0;
    bool failed_ = false;
    bool stopped_ = false;
    Reached reached_;
};

} // namespace

std::size_t WorkersFor(const Publication& publication, std::size_t jobs) {
    if (publication.OneAfterTheOther() || jobs < 2) return 0;
    const std::size_t asked =
        publication.jobs > 0 ? publication.jobs : std::max(1u, std::thread::hardware_concurrency());
    return std::min({asked, jobs, kMostWorkers});
}

void ComposeInOrder(PageRun& run, const PageJobs& jobs) {
    Publication& publication = run.publication;
    Reached from;
    if (const std::size_t workers = WorkersFor(publication, jobs.size()); workers > 0) {
        std::optional<Composer> composer;
        try {
            composer.emplace(run, jobs, workers);
            composer->PutInPlace();
        } catch (...) {
            // A thread, a reader or memory this path could not get: one after the other decides.
        }
        if (composer) from = composer->Where();
    } // the workers are stopped and every file not in place is dropped before the rest runs
    Publication oneAfterTheOther = publication;
    oneAfterTheOther.jobs = 1;
    PageRun inOrder(oneAfterTheOther);
    inOrder.keptPage = run.keptPage;
    inOrder.composing = run.composing;
    for (std::size_t i = from.job; i < jobs.size(); ++i) {
        inOrder.savesInPlace = i == from.job ? from.files : 0;
        jobs[i](inOrder);
    }
    inOrder.TakeKeptPage();
    run.keptPage.clear();
}

} // namespace veldra
