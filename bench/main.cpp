// veldra-bench: times veldra-publish --all on big generated tables against the floor of reading the tables
// once and writing the same files once, and checks the speed and memory targets; then the live site's
// --changed-only runs against a full run (LiveSite.cpp).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Bench.h"

namespace {

namespace fs = std::filesystem;
using namespace veldra::bench;

struct TableSize {
    long records;
    int customers;
};

// The small table first: it warms the caches and gives a quick figure before the long run.
constexpr TableSize kSizes[] = {{100000, 2000}, {1000000, 20000}};
constexpr long kTargetRecords = 1000000; // the targets hold on this table
constexpr double kTargetRatio = 2.0;
constexpr std::uint64_t kMiB = 1 << 20;

struct Options {
    int runs = 5;
    int bigRuns = 3; // for the 1,000,000-record table
    long only = 0;   // 0: every size
    fs::path cache = VELDRA_BENCH_CACHE;
    fs::path scratch; // default: <cache>/scratch
    fs::path publish = VELDRA_BENCH_PUBLISH;
    fs::path makeTables = VELDRA_BENCH_MAKE_TABLES;
    bool keep = false;
    bool sync = false;     // veldra-publish --sync, and the floor brings each file to the disk as well
    bool live = true;      // the live site's measurement after the others
    bool liveOnly = false; // that measurement alone
};

constexpr const char* kUsage =
    "usage: veldra-bench [--runs N] [--big-runs N] [--only RECORDS] [--cache DIR] [--scratch DIR]\n"
    "                    [--publish PATH] [--make-tables PATH] [--keep] [--sync] [--no-live | --live-only]\n"
    "Times veldra-publish --all on a 100,000-record and a 1,000,000-record repair table (made once\n"
    "with veldra-make-tables and kept under the cache folder) against reading the tables once and\n"
    "writing the same files once, and checks the targets on the 1,000,000-record table.\n"
    "  --runs N         runs per table (default 5)\n"
    "  --big-runs N     runs on the 1,000,000-record table (default 3)\n"
    "  --only RECORDS   only the table of that many records (100000 or 1000000)\n"
    "  --keep           keep the scratch folder with the last run's pages\n"
    "  --sync           publish with --sync; the floor syncs each file it writes too\n"
    "  --no-live        leave out the live site's measurement (--changed-only after nothing and after\n"
    "                   ten records changed, against a full run, on the biggest table measured)\n"
    "  --live-only      that measurement alone (as many rounds as --big-runs, or --runs for the small "
    "table)\n";

double MiB(std::uint64_t bytes) {
    return static_cast<double>(bytes) / kMiB;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Medians {
    double wall = 0, user = 0, system = 0, peakResident = 0, maxPeakResident = 0;
};

Medians MediansOf(const std::vector<Cost>& costs) {
    std::vector<double> wall, user, system, resident;
    Medians medians;
    for (const Cost& cost : costs) {
        wall.push_back(cost.wall);
        user.push_back(cost.user);
        system.push_back(cost.system);
        resident.push_back(static_cast<double>(cost.peakResident));
        medians.maxPeakResident = std::max(medians.maxPeakResident, static_cast<double>(cost.peakResident));
    }
    medians.wall = Median(wall);
    medians.user = Median(user);
    medians.system = Median(system);
    medians.peakResident = Median(resident);
    return medians;
}

fs::path EnsureTables(const Options& options, const TableSize& size) {
    return veldra::bench::EnsureTables(options.cache, options.makeTables, size.records, size.customers);
}

struct SizeReport {
    TableSize size;
    std::uint64_t repairBytes = 0, customerBytes = 0;
    Medians publisher, floorTotal, floorRead, floorWrite;
    std::size_t fileCount = 0;
    std::uint64_t outputBytes = 0;
    OutputFile largest;
    double ratio = 0;
};

std::uint64_t TotalBytes(const std::vector<OutputFile>& files) {
    std::uint64_t total = 0;
    for (const OutputFile& file : files) total += file.size;
    return total;
}

SizeReport Measure(const Options& options, const TableSize& size, int runs) {
    SizeReport report;
    report.size = size;
    const fs::path tables = EnsureTables(options, size);
    const fs::path repairs = tables / "REPAIRS.DBF";
    const fs::path customers = tables / "Customer.DBF";
    report.repairBytes = fs::file_size(repairs);
    report.customerBytes = fs::file_size(customers);
    const fs::path scratch = options.scratch / std::to_string(size.records);
    const fs::path pages = scratch / "pages";
    const fs::path floorPages = scratch / "floor";
    const fs::path log = scratch / "publish.log";

    std::printf("\n== %ld records, %d customers: REPAIRS.DBF %.1f MiB, Customer.DBF %.1f MiB, %d runs\n",
                size.records, size.customers, MiB(report.repairBytes), MiB(report.customerBytes), runs);
    std::fflush(stdout);

    // Each publisher run is followed by a floor run, so that both see the machine in the same state:
    // its speed drifts over minutes.
    std::vector<Cost> publisherCosts;
    std::vector<OutputFile> files;
    std::vector<Cost> reads, writes, totals;
    for (int run = 0; run < runs; ++run) {
        MakeEmptyFolder(pages);
        FlushFileSystem();
        std::vector<std::string> arguments = {"--all", "--quiet",      "--customers",   customers.string(),
                                              "--out", pages.string(), repairs.string()};
        if (options.sync) arguments.insert(arguments.begin(), "--sync");
        const ChildResult result = RunTimed(options.publish, arguments, log);
        if (result.exitCode != 0) {
            throw std::runtime_error(
                "veldra-publish " +
                (result.failure.empty() ? "exited with " + std::to_string(result.exitCode) : result.failure) +
                "\n" + ReadText(log));
        }
        std::vector<OutputFile> written = ListFiles(pages);
        if (run > 0 && (written.size() != files.size() || TotalBytes(written) != TotalBytes(files)))
            std::printf("  note: run %d wrote other files than run 1\n", run + 1);
        files = std::move(written);
        publisherCosts.push_back(result.cost);

        MakeEmptyFolder(floorPages);
        FlushFileSystem();
        const Cost read = ReadFloor({repairs, customers});
        const Cost write = WriteFloor(files, floorPages, options.sync);
        reads.push_back(read);
        writes.push_back(write);
        totals.push_back({read.wall + write.wall, read.user + write.user, read.system + write.system, 0});
        std::printf("  run %d: publish wall %.3f s, user %.3f s, sys %.3f s, peak RSS %.1f MiB; "
                    "floor read %.3f s, write %.3f s\n",
                    run + 1, result.cost.wall, result.cost.user, result.cost.system,
                    MiB(result.cost.peakResident), read.wall, write.wall);
        std::fflush(stdout);
    }
    report.publisher = MediansOf(publisherCosts);
    report.fileCount = files.size();
    report.outputBytes = TotalBytes(files);
    for (const OutputFile& file : files)
        if (file.size > report.largest.size) report.largest = file;

    report.floorRead = MediansOf(reads);
    report.floorWrite = MediansOf(writes);
    report.floorTotal = MediansOf(totals);
    report.ratio = report.floorTotal.wall > 0 ? report.publisher.wall / report.floorTotal.wall : 0;
    if (!options.keep) fs::remove_all(scratch);
    return report;
}

void PrintReport(const SizeReport& report) {
    const Medians& p = report.publisher;
    std::printf("\n-- %ld records, %d customers (medians)\n", report.size.records, report.size.customers);
    std::printf(
        "publisher  wall %.3f s   user %.3f s   sys %.3f s   peak RSS %.1f MiB (max of runs %.1f MiB)\n",
        p.wall, p.user, p.system, MiB(static_cast<std::uint64_t>(p.peakResident)),
        MiB(static_cast<std::uint64_t>(p.maxPeakResident)));
    std::printf("           %zu files, %.1f MiB written; largest %s, %.1f MiB\n", report.fileCount,
                MiB(report.outputBytes), report.largest.name.c_str(), MiB(report.largest.size));
    std::printf("           %.0f records/s, %.1f MiB/s of output\n", report.size.records / p.wall,
                MiB(report.outputBytes) / p.wall);
    std::printf("floor      wall %.3f s (read %.3f s, write %.3f s)   user %.3f s   sys %.3f s\n",
                report.floorTotal.wall, report.floorRead.wall, report.floorWrite.wall, report.floorTotal.user,
                report.floorTotal.system);
    std::printf("ratio      publisher / floor: wall %.2f, CPU (user + sys) %.2f\n", report.ratio,
                (report.floorTotal.user + report.floorTotal.system) > 0
                    ? (p.user + p.system) / (report.floorTotal.user + report.floorTotal.system)
                    : 0.0);
}

void PrintTargets(const SizeReport& report) {
    std::printf("\n-- targets on the %ld-record table\n", report.size.records);
    std::printf("time       publisher / floor <= %.2f: measured %.2f   %s\n", kTargetRatio, report.ratio,
                report.ratio <= kTargetRatio ? "PASS" : "FAIL");
    const std::uint64_t limit = report.repairBytes + 2 * report.largest.size + 64 * kMiB;
    const auto peak = static_cast<std::uint64_t>(report.publisher.maxPeakResident);
    std::printf("memory     peak RSS <= %.1f MiB (REPAIRS.DBF %.1f + 2 x %.1f largest page + 64): "
                "measured %.1f MiB (max of runs)   %s\n",
                MiB(limit), MiB(report.repairBytes), MiB(report.largest.size), MiB(peak),
                peak <= limit ? "PASS" : "FAIL");
}

std::string CpuModel() {
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("model name", 0) == 0) {
            const auto colon = line.find(':');
            if (colon != std::string::npos) return line.substr(colon + 2);
        }
    }
    return "unknown";
}

void PrintMachine(const Options& options) {
    const std::time_t now = std::time(nullptr);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", std::localtime(&now));
    std::printf("veldra-bench, %s; %u cores, CPU %s\n", date, std::thread::hardware_concurrency(),
                CpuModel().c_str());
    // Other work on the machine shows in the wall times; the load says how much there was.
    std::ifstream loadFile("/proc/loadavg");
    std::string load;
    if (std::getline(loadFile, load))
        std::printf("load average %s\n", load.substr(0, load.find(' ', 15)).c_str());
    for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        if (const char* value = std::getenv(name)) std::printf("%s=%s ", name, value);
    }
    std::printf("\npublisher %s\ncache %s\n", options.publish.string().c_str(),
                options.cache.string().c_str());
}

Options Parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        if (arg == "--keep") {
            options.keep = true;
            continue;
        }
        if (arg == "--sync") {
            options.sync = true;
            continue;
        }
        if (arg == "--no-live" || arg == "--live-only") {
            options.live = arg == "--live-only";
            options.liveOnly = arg == "--live-only";
            continue;
        }
        if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
        const std::string value = argv[++i];
        if (arg == "--runs")
            options.runs = std::stoi(value);
        else if (arg == "--big-runs")
            options.bigRuns = std::stoi(value);
        else if (arg == "--only")
            options.only = std::stol(value);
        else if (arg == "--cache")
            options.cache = value;
        else if (arg == "--scratch")
            options.scratch = value;
        else if (arg == "--publish")
            options.publish = value;
        else if (arg == "--make-tables")
            options.makeTables = value;
        else
            throw std::invalid_argument("unknown option " + arg);
    }
    if (options.runs < 1 || options.bigRuns < 1) throw std::invalid_argument("runs must be at least 1");
    if (options.scratch.empty()) options.scratch = options.cache / "scratch";
    return options;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        options = Parse(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "veldra-bench: %s\n%s", error.what(), kUsage);
        return 2;
    }
    try {
        fs::create_directories(options.cache);
        PrintMachine(options);
        std::vector<SizeReport> reports;
        const TableSize* biggest = nullptr;
        for (const TableSize& size : kSizes) {
            if (options.only != 0 && options.only != size.records) continue;
            biggest = &size;
            if (options.liveOnly) continue;
            reports.push_back(
                Measure(options, size, size.records >= kTargetRecords ? options.bigRuns : options.runs));
        }
        if (!biggest) throw std::invalid_argument("no table of " + std::to_string(options.only) + " records");
        if (options.live) {
            MeasureLiveSite({EnsureTables(options, *biggest), options.scratch, options.publish,
                             biggest->records >= kTargetRecords ? options.bigRuns : options.runs,
                             options.keep});
        }
        if (!options.keep) fs::remove_all(options.scratch);
        for (const SizeReport& report : reports) PrintReport(report);
        bool targetsMeasured = false;
        for (const SizeReport& report : reports) {
            if (report.size.records != kTargetRecords) continue;
            PrintTargets(report);
            targetsMeasured = true;
        }
        if (!targetsMeasured && !options.liveOnly)
            std::printf("\n-- targets: not measured (they hold on the %ld-record table)\n", kTargetRecords);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "veldra-bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
