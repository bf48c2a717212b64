// Following the tables: runs a publication again whenever a table has changed and then stayed still.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>

namespace veldra::cli {

// Ends the watch after the run in hand on SIGINT or SIGTERM (installed by Watch).
bool StopRequested();

// Runs publish(false), then, until a stop is asked for, looks at the files every poll and, once one has
// another size or write time (or is another file) and has then kept it for one more poll (the program
// writing it may not be done), runs publish(true). publish reports its own failures; the watch goes on after
// them.
void Watch(const std::vector<std::filesystem::path>& files, std::chrono::milliseconds poll,
           const std::function<void(bool again)>& publish);

// The time between looks: about a second, or VELDRA_WATCH_POLL_MS milliseconds (for the tests).
std::chrono::milliseconds WatchPoll();

} // namespace veldra::cli
