// Something made once for all the page jobs of a run that need it.
#pragma once

#include <atomic>
#include <mutex>

namespace veldra {

// The first to ask makes it, the others wait; when making it fails, the next to ask makes it again.
// (std::call_once is not relied on for that: some of its implementations hang once the function it
// called has thrown.)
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
