// The watch loop: polls the tables' sizes and write times, and a signal that ends it between runs.
#include "cli/Watch.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "platform/FileIdentity.h"

namespace veldra::cli {

namespace fs = std::filesystem;

namespace {

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void RequestStop(int) {
    stopRequested = 1;
}

// What a look at the files sees: each one's size and write time (and on Linux the file itself), or nothing
// when it cannot be seen (being replaced).
std::vector<std::optional<FileIdentity>> Look(const std::vector<fs::path>& files) {
    std::vector<std::optional<FileIdentity>> identities;
    for (const fs::path& file : files) identities.push_back(IdentityOf(file));
    return identities;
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
    auto published = Look(files);
    publish(false);
    while (Wait(poll)) {
        auto seen = Look(files);
        if (seen == published) continue;
        // Changed: published once it has stayed as it is for a whole poll.
        for (decltype(seen) later; Wait(poll) && (later = Look(files)) != seen;) seen = later;
        if (StopRequested()) break;
        published = seen;
        publish(true);
    }
}

} // namespace veldra::cli
