// The workers of a run, each putting finished files in place in job order when its turn comes, and the
// fall back to one job after the other.
#include "publish/run/SideBySide.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <optional>
#include <thread>

#include "platform/Cores.h"
#include "platform/TextFile.h"

namespace veldra {

namespace {

constexpr std::size_t kMostWorkers = 8;
// By default, a worker for every so many records of the repair table, up to one per core.
constexpr std::size_t kRecordsPerWorker = 1000;
// A page composed after a long list waits for the list to be in place. Bytes on disk ahead are bounded
// well above the sheets of a big table, the memory of the pages kept to be shown well below a run's.
constexpr std::size_t kJobsAhead = 65536; // a page kept as it was holds a few hundred bytes until in place
constexpr std::size_t kFileBytesAhead = std::size_t{512} << 20;
constexpr std::size_t kMemoryBytesAhead = std::size_t{64} << 20;
constexpr std::size_t kPlacedAtOnce = 32; // finished jobs put in place before the others hear of the room
// A finished job's page up to this size is kept as its bytes (unless its file holds it), and its page
// buffer's block goes back for the next page at once.
constexpr std::size_t kPageKeptAsBytes = PageBuffer::kBlockBytes / 4;

// What results hold until they are in place: files prepared, their bytes, and the bytes of pages kept.
struct Held {
    std::size_t files = 0, fileBytes = 0, memoryBytes = 0;

    Held& operator+=(const Held& other) {
        files += other.files, fileBytes += other.fileBytes, memoryBytes += other.memoryBytes;
        return *this;
    }
    Held& operator-=(const Held& other) {
        files -= other.files, fileBytes -= other.fileBytes, memoryBytes -= other.memoryBytes;
        return *this;
    }
};

struct JobResult {
    bool failed = false; // its files are dropped at once
    PreparedSaves saves;
    Held held;
    // What the job left in the page buffer: a big page as it was composed, or a small one's bytes and
    // their lines, so that the results waiting to be put in place do not hold a block each...
    PageBuffer pageBuffer;
    std::string pageBytes;
    std::size_t pageLines = 0;
    std::string keptPage; // ... unless its file holds it or it kept its last page (Publication::keptPage)
};

// How far the putting in place got: every job before job, and the first files of job.
struct Reached {
    std::size_t job = 0;
    std::size_t files = 0;
};

// Every worker (this thread too) takes the next job, composes it and leaves its result. The worker that
// leaves the result next in order, when no other is putting results in place, puts it in place with
// every finished result after it, until the next in order is not finished. So putting in place waits on
// no thread, workers hand nothing to each other but the lock, and a worker waits only when the run has
// its fill of work ahead.
class Composer {
public:
    Composer(PageRun& run, const PageJobs& jobs, std::size_t workers, const WorkAhead& most)
        : run_(run), publication_(run.publication), jobs_(jobs), most_(most), results_(jobs.size()) {
        // Each reader is made here, before any worker runs, from the table as this thread left it.
        for (std::size_t i = 0; i < workers; ++i) readers_.push_back(Table::ReaderOf(publication_.repairs));
        // Its block is taken now: a small page is then put in it without asking for memory.
        shown_.Add("");
        shown_.Clear();
    }
    ~Composer() { Join(); }
    Composer(const Composer&) = delete;
    Composer& operator=(const Composer&) = delete;

    // Composes and puts in place in job order, up to the first job that failed or file that could not be
    // put in place; the page buffer is then as the last job in place left it. A thread that cannot be
    // started stops the run at what is in place, as a failure does.
    void Run() {
        try {
            for (std::size_t i = 1; i < readers_.size(); ++i)
                threads_.emplace_back([this, i] { Work(*readers_[i]); });
        } catch (...) {
            Join();
            ShowLastInPlace();
            throw;
        }
        Work(*readers_[0]);
        Join();
        ShowLastInPlace();
    }

    Reached Where() const { return reached_; }

private:
    bool HasRoom() const {
        return next_ < placed_ + most_.jobs && held_.files < most_.files &&
               held_.fileBytes < most_.fileBytes && held_.memoryBytes < most_.memoryBytes;
    }

    void Work(Table& reader) {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (stopTaking_ || next_ >= results_.size()) return;
            if (!HasRoom()) {
                ++waiting_;
                room_.wait(lock);
                --waiting_;
                continue;
            }
            const std::size_t i = next_++;
            lock.unlock();
            JobResult result = Compose(i, reader);
            lock.lock();
            Leave(i, std::move(result), lock);
        }
    }

    // Whatever fails here (memory too) fails the job: nothing leaves this thread.
    JobResult Compose(std::size_t i, Table& reader) noexcept {
        JobResult result;
        try {
            Publication own{reader, publication_.customers, publication_.customerList, result.pageBuffer,
                            publication_.output};
            own.published = publication_.published;
            own.jobs = publication_.jobs; // not one after the other: the shared walks serve it
            PageRun job(own, &result.saves);
            jobs_[i](job);
            result.keptPage = std::move(job.keptPage);
            const std::string_view savedAs = job.PageBufferSavedAs();
            if (result.keptPage.empty() && !savedAs.empty() && !result.saves.files.empty() &&
                result.saves.files.back().name == savedAs) {
                // A page whose file, the job's last, holds it: read back only if it is looked at.
                result.keptPage = std::string(savedAs);
                result.pageBuffer = PageBuffer();
            } else if (result.pageBuffer.Size() <= kPageKeptAsBytes) {
                result.pageBytes = result.pageBuffer.Text();
                result.pageLines = result.pageBuffer.LineCount();
                result.pageBuffer = PageBuffer();
            }
        } catch (...) {
            result.failed = true;
            result.saves.files.clear(); // their descriptors and disk space go now
        }
        result.held.memoryBytes = result.pageBuffer.Size() + result.pageBytes.size();
        for (const SavedFile& saved : result.saves.files) {
            if (!saved.file) continue; // kept as it was: nothing prepared
            ++result.held.files;
            result.held.fileBytes += saved.bytes;
        }
        return result;
    }

    // Under the lock: leaves the result, and puts it in place when it is next in order and no other
    // worker is putting results in place.
    void Leave(std::size_t i, JobResult&& result, std::unique_lock<std::mutex>& lock) {
        if (result.failed) Stop(); // no job after it is begun
        held_ += result.held;
        results_[i] = std::move(result);
        if (placing_ || i != placed_) return;
        placing_ = true;
        while (!placingEnded_ && placed_ < results_.size() && results_[placed_]) {
            // The finished results from placed_ on are this worker's alone until placed_ passes them. They
            // are put in place a few at a time, so that the room each few leaves goes to the others at once.
            std::size_t to = placed_;
            while (to < results_.size() && results_[to] && to - placed_ < kPlacedAtOnce) ++to;
            lock.unlock();
            Held done;
            const std::size_t placed = PutInPlace(placed_, to, done);
            lock.lock();
            placed_ = placed;
            held_ -= done;
            if (placed < to) {
                placingEnded_ = true;
                Stop();
            }
            if (waiting_ > 0) room_.notify_all();
        }
        placing_ = false;
    }

    // Puts the results of the jobs from first to end in place and reports their files, up to the first
    // job that failed or file that could not be put in place; gives the first job not in place, and adds
    // what is no longer ahead to done.
    std::size_t PutInPlace(std::size_t first, std::size_t end, Held& done) {
        for (std::size_t i = first; i < end; ++i) {
            JobResult& result = *results_[i];
            done += result.held;
            if (result.failed) return i;
            for (SavedFile& saved : result.saves.files) {
                try {
                    run_.PutInPlace(saved);
                } catch (...) {
                    return i; // one after the other decides
                }
                ++reached_.files;
            }
            // A small page goes in the block shown_ keeps and asks for no memory; should that ever fail,
            // the job is made again one after the other, its files in place.
            try {
                if (result.pageBuffer.Size() > 0) {
                    shown_ = std::move(result.pageBuffer);
                } else {
                    shown_.Clear();
                    shown_.AddLines(result.pageBytes, result.pageLines);
                }
            } catch (...) {
                return i;
            }
            run_.keptPage = std::move(result.keptPage);
            reached_ = {i + 1, 0};
            results_[i].reset();
        }
        return end;
    }

    // Under the lock: no job is begun any more.
    void Stop() {
        stopTaking_ = true;
        if (waiting_ > 0) room_.notify_all();
    }

    // No job is begun any more, and the workers have put in place what they could.
    void Join() noexcept {
        {
            std::lock_guard lock(mutex_);
            Stop();
        }
        for (std::thread& thread : threads_) thread.join();
        threads_.clear();
    }

    // Once the workers have stopped: the page buffer as the last job in place left it.
    void ShowLastInPlace() noexcept {
        if (reached_.job > 0) publication_.pageBuffer = std::move(shown_);
    }

    PageRun& run_;
    Publication& publication_;
    const PageJobs& jobs_;
    const WorkAhead most_;
    std::vector<std::unique_ptr<Table>> readers_; // one per worker, the first this thread's
    std::vector<std::thread> threads_;

    std::mutex mutex_;
    std::condition_variable room_;                  // results put in place, or no job is begun any more
    std::vector<std::optional<JobResult>> results_; // left by the workers, put in place in order
    std::size_t next_ = 0;                          // the next job a worker takes
    std::size_t placed_ = 0;                        // the next job to put in place
    Held held_;                                     // by the results left and not yet in place
    std::size_t waiting_ = 0;                       // workers waiting for room
    bool stopTaking_ = false;
    bool placing_ = false;      // a worker is putting results in place
    bool placingEnded_ = false; // at a job that failed or a file that could not be put in place
    // Written only by the worker putting results in place, read once every worker has stopped.
    Reached reached_;
    PageBuffer shown_; // as the last job in place left it
};

} // namespace

std::size_t WorkersFor(const Publication& publication, std::size_t jobs) {
    if (publication.OneAfterTheOther() || jobs < 2) return 0;
    std::size_t asked = publication.jobs;
    if (asked == 0) {
        // A worker costs a thread, a reader and its caches: a small table does not repay them.
        const Table& repairs = publication.repairs;
        const std::size_t records = repairs.Active() ? repairs.PositionCount() : 0;
        asked = std::clamp<std::size_t>(records / kRecordsPerWorker, 1, UsableCores());
    }
    return std::min({asked, jobs, kMostWorkers});
}

WorkAhead WorkAhead::OfThisSystem() {
    return {.jobs = kJobsAhead,
            .files = PreparedFilesAtMost(),
            .fileBytes = kFileBytesAhead,
            .memoryBytes = kMemoryBytesAhead};
}

void ComposeInOrder(PageRun& run, const PageJobs& jobs, const WorkAhead& most) {
    Publication& publication = run.publication;
    Reached from;
    if (const std::size_t workers = WorkersFor(publication, jobs.size()); workers > 0) {
        std::optional<Composer> composer;
        try {
            composer.emplace(run, jobs, workers, most);
            composer->Run();
        } catch (...) {
            // A thread, a reader or memory this path could not get: one after the other decides.
        }
        if (composer) from = composer->Where();
    } // every file not in place is dropped before the rest runs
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
