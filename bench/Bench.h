// The benchmark's parts: timed child processes, the floor (read once, write once) and the output listing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The programs and the table cache of the build, as CMake names them.
#ifndef VELDRA_BENCH_PUBLISH
#define VELDRA_BENCH_PUBLISH "veldra-publish"
#endif
#ifndef VELDRA_BENCH_MAKE_TABLES
#define VELDRA_BENCH_MAKE_TABLES "veldra-make-tables"
#endif
#ifndef VELDRA_BENCH_CACHE
#define VELDRA_BENCH_CACHE "bench/cache"
#endif

namespace veldra::bench {

// What one measured piece of work cost.
struct Cost {
    double wall = 0;                // seconds
    double user = 0;                // seconds
    double system = 0;              // seconds
    std::uint64_t peakResident = 0; // bytes; of the child for RunTimed, 0 for in-process work
};

struct ChildResult {
    Cost cost;
    int exitCode = -1;   // -1 when the child did not exit normally (a signal, or it could not start)
    std::string failure; // why it did not exit normally
};

// Runs program with args, its standard output and error going to logPath, and waits for it.
ChildResult RunTimed(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const std::filesystem::path& logPath);

// The CPU time this process has used so far.
Cost OwnCpuTime();
double WallNow(); // seconds on a steady clock

// Asks the system to write back dirty pages, so one run's writes do not slow the next one.
void FlushFileSystem();

struct OutputFile {
    std::string name;
    std::uint64_t size = 0;
};

// The regular files of a folder, by name.
std::vector<OutputFile> ListFiles(const std::filesystem::path& folder);

// The floor: each table read once with read(2) in 1 MiB chunks, then the files written once on threads
// threads, each made without a name, written with one write of its size and linked under its name
// (with replace, into a folder that holds them: linked under a temporary name and renamed over the
// earlier file); with sync, each brought to the disk before it is linked, and the folder at the end.
Cost ReadFloor(const std::vector<std::filesystem::path>& tables);
Cost WriteFloor(const std::vector<OutputFile>& files, const std::filesystem::path& folder, int threads,
                bool replace, bool sync = false);

// The benchmark tables of one size in cache/<records>/, made with makeTables on first use (always the
// same bytes for the same size); a cut-off generation never counts as made. Returns their folder.
std::filesystem::path EnsureTables(const std::filesystem::path& cache,
                                   const std::filesystem::path& makeTables, long records, int customers);

// The live site's measurement on a copy of the tables in folder tables: rounds of a full run, a
// --changed-only run with nothing changed and one after ten records of ten customers changed.
struct LiveSiteRun {
    std::filesystem::path tables, scratch, publish;
    int rounds = 3;
    bool keep = false;
};
void MeasureLiveSite(const LiveSiteRun& run);

std::string ReadText(const std::filesystem::path& path);
void MakeEmptyFolder(const std::filesystem::path& folder);

} // namespace veldra::bench
