// The watch loop: polls the tables' sizes and write times, and a signal that ends it between runs.
#include "cli/Watch.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace veldra::cli {

namespace fs = std::filesystem;

namespace {

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void RequestStop(int) {
    stopRequested = 1;
}

// What a look at a file sees: its size and write time, or nothing when it cannot be seen (being replaced).
struct Stamp {
    std::optional<std::uintmax_t> size;
    std::optional<fs::file_time_type> written;
    bool operator==(const Stamp&) const = default;
};

std::vector<Stamp> Look(const std::vector<fs::path>& files) {
    std::vector<Stamp> stamps;
    for (const fs::path& file : files) {
        std::error_code error;
        Stamp stamp;
        if (const auto size = fs::file_size(file, error); !error) stamp.size = size;
        if (const auto written = fs::last_write_time(file, error); !error) stamp.written = written;
        stamps.push_back(stamp);
    }
    return stamps;
}

// Waits one poll, in short steps so that a stop is seen soon; false when a stop is asked for.
bool Wait(std::chrono::milliseconds poll) {
    constexpr std::chrono::milliseconds kStep(50);
    for (auto left = poll; left.count() > 0 && !StopRequested(); left -= kStep)
        std::this_thread::sleep_for(std::min(left, kStep));
    return !StopRequested();
}

} // namespace

bool StopRequested() {
    return stopRequested != 0;
}

std::chrono::milliseconds WatchPoll() {
    // Set by the tests, to follow a table in a fraction of the usual time.
    if (const char* value = std::getenv("VELDRA_WATCH_POLL_MS")) {
        char* end = nullptr;
        const long milliseconds = std::strtol(value, &end, 10);
        if (end != value && *end == '\0' && milliseconds > 0) return std::chrono::milliseconds(milliseconds);
    }
    return std::chrono::seconds(1);
}

void Watch(const std::vector<fs::path>& files, std::chrono::milliseconds poll,
           const std::function<void(bool again)>& publish) {
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);
    std::vector<Stamp> published = Look(files);
    publish(false);
    while (Wait(poll)) {
        std::vector<Stamp> seen = Look(files);
        if (seen == published) continue;
        // Changed: published once it has stayed as it is for a whole poll.
        for (std::vector<Stamp> later; Wait(poll) && (later = Look(files)) != seen;) seen = later;
        if (StopRequested()) break;
        published = seen;
        publish(true);
    }
}

} // namespace veldra::cli
