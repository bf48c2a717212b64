// The worker threads of a run and the in-order commit of what they composed.
#include "publish/PageJobs.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace veldra {

namespace {

struct JobResult {
    PreparedSaves saves;
    std::exception_ptr failure;
    std::optional<PageBuffer> pageBuffer; // the job's buffer as it left it: the last job's and a failed one's
};

class Composer {
public:
    Composer(Publication& publication, const PageJobs& jobs)
        : publication_(publication), jobs_(jobs), results_(jobs.size()) {
        const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
        const std::size_t workers = std::min({cores, jobs.size(), std::size_t{8}});
        // Each reader is made here, before any worker runs, from the table as this thread left it.
        for (std::size_t i = 0; i < workers; ++i) readers_.push_back(Table::ReaderOf(publication.repairs));
        ahead_ = 4 * workers;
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

    // Puts each job's files in place in job order; rethrows the first failure.
    void Commit() {
        for (std::size_t i = 0; i < results_.size(); ++i) {
            JobResult result = Take(i);
            for (PreparedSaves::File& saved : result.saves.files) {
                saved.file.Commit();
                publication_.ReportWritten(saved.name);
            }
            if (result.pageBuffer) publication_.pageBuffer = std::move(*result.pageBuffer);
            if (result.failure) std::rethrow_exception(result.failure);
        }
    }

private:
    void Work(Table& reader) {
        PageBuffer pageBuffer;
        Publication own{reader, publication_.customers, publication_.customerList, pageBuffer,
                        publication_.output};
        for (;;) {
            std::size_t i = 0;
            {
                std::unique_lock lock(mutex_);
                // Composed files wait open for their turn: the workers keep only a few jobs ahead.
                room_.wait(lock, [&] { return stopped_ || next_ < taken_ + ahead_; });
                if (stopped_ || next_ >= results_.size() || next_ > firstFailed_) return;
                i = next_++;
            }
            JobResult result;
            own.preparedSaves = &result.saves;
            try {
                jobs_[i](own);
            } catch (...) {
                result.failure = std::current_exception();
            }
            const bool last = i + 1 == results_.size();
            if (result.failure || last) {
                result.pageBuffer = std::move(pageBuffer);
                pageBuffer = PageBuffer();
            }
            {
                std::lock_guard lock(mutex_);
                if (result.failure) firstFailed_ = std::min(firstFailed_, i);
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

    Publication& publication_;
    const PageJobs& jobs_;
    std::vector<std::unique_ptr<Table>> readers_;
    std::vector<std::thread> threads_;

    std::mutex mutex_;
    std::condition_variable ready_;                 // a result is in
    std::condition_variable room_;                  // a result is taken, or the run stops
    std::vector<std::optional<JobResult>> results_; // filled by the workers, taken in order
    std::size_t next_ = 0;                          // the next job a worker takes
    std::size_t taken_ = 0;                         // results taken so far
    std::size_t ahead_ = 1;                         // how far past them the workers may go
    std::size_t firstFailed_ = std::numeric_limits<std::size_t>::max();
    bool stopped_ = false;
};

} // namespace

void ComposeInOrder(Publication& publication, const PageJobs& jobs) {
    if (jobs.empty()) return;
    Composer composer(publication, jobs);
    composer.Commit();
}

} // namespace veldra
