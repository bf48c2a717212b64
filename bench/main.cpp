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
#include "platform/Cores.h"

namespace {

namespace fs = std::filesystem;
using namespace veldra::bench;

struct TableSize {
    long records;
    int customers;
};

// The small tables first: they warm the caches and give quick figures before the long runs. Each size
// has its target ratio to the floor (the default jobs into an empty folder).
struct SizeTarget {
    TableSize size;
    double ratio;
};
constexpr SizeTarget kSizes[] = {
    {{5000, 500}, 2.5}, {{20000, 400}, 2.5}, {{200000, 5000}, 2.0}, {{980000, 20000}, 1.5}};
constexpr long kBigRecords = 980000;       // measured --big-runs times; the targets below hold on it
constexpr double kFilledTargetRatio = 2.0; // republishing into a folder that holds the site
constexpr double kDefaultJobsSlack = 1.05; // the default jobs against the fastest --jobs N
constexpr std::uint64_t kMiB = 1 << 20;
constexpr std::uint64_t kPeakTarget = 300 * kMiB;
constexpr int kJobs[] = {1, 2, 4, 0}; // 0: the default, one per core

struct Options {
    int runs = 5;
    int bigRuns = 3; // for the 980,000-record table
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
    "Times veldra-publish --all on repair tables of 5,000, 20,000, 200,000 and 980,000 records (made once\n"
    "with veldra-make-tables and kept under the cache folder) with --jobs 1, 2, 4 and the default, into an\n"
    "empty folder and into one that holds the site, each against the floor of reading the tables once\n"
    "and writing the same files once on as many threads, and checks the targets.\n"
    "  --runs N         rounds per table (default 5)\n"
    "  --big-runs N     rounds on the 980,000-record table (default 3)\n"
    "  --only RECORDS   only the table of that many records (5000, 20000, 200000 or 980000)\n"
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

// One way of running: a number of jobs, into an empty folder or into one that holds the site.
struct Setting {
    int jobs = 0;
    bool filled = false;
};

struct SettingReport {
    Setting setting;
    Medians publisher, floor;
    double ratio = 0;
};

struct SizeReport {
    SizeTarget target;
    std::uint64_t repairBytes = 0, customerBytes = 0;
    std::vector<SettingReport> settings;
    std::size_t fileCount = 0;
    std::uint64_t outputBytes = 0;
    double maxPeakResident = 0;
};

std::uint64_t TotalBytes(const std::vector<OutputFile>& files) {
    std::uint64_t total = 0;
    for (const OutputFile& file : files) total += file.size;
    return total;
}

int ThreadsOf(int jobs) {
    return jobs > 0 ? jobs : static_cast<int>(veldra::UsableCores());
}

std::string NameOf(const Setting& setting) {
    return (setting.jobs > 0 ? "--jobs " + std::to_string(setting.jobs) : std::string("default")) +
           (setting.filled ? ", filled" : ", empty");
}

SizeReport Measure(const Options& options, const SizeTarget& target, int runs) {
    const TableSize& size = target.size;
    SizeReport report;
    report.target = target;
    const fs::path tables = EnsureTables(options, size);
    const fs::path repairs = tables / "REPAIRS.DBF";
    const fs::path customers = tables / "Customer.DBF";
    report.repairBytes = fs::file_size(repairs);
    report.customerBytes = fs::file_size(customers);
    const fs::path scratch = options.scratch / std::to_string(size.records);
    const fs::path pages = scratch / "pages";
    const fs::path floorPages = scratch / "floor";
    const fs::path log = scratch / "publish.log";

    std::printf("\n== %ld records, %d customers: REPAIRS.DBF %.1f MiB, Customer.DBF %.1f MiB, %d rounds\n",
                size.records, size.customers, MiB(report.repairBytes), MiB(report.customerBytes), runs);
    std::fflush(stdout);

    // Each publisher run is followed by the floor's of the same setting, so that both see the machine
    // in the same state: its speed drifts over minutes. Into an empty folder, then again into the folder
    // the run filled.
    std::vector<Setting> settings;
    for (const int jobs : kJobs)
        for (const bool filled : {false, true}) settings.push_back({jobs, filled});
    std::vector<std::vector<Cost>> publisherCosts(settings.size()), floorCosts(settings.size());
    std::vector<OutputFile> files;
    for (int run = 0; run < runs; ++run) {
        for (std::size_t s = 0; s < settings.size(); ++s) {
            const Setting& setting = settings[s];
            if (!setting.filled) MakeEmptyFolder(pages);
            FlushFileSystem();
            std::vector<std::string> arguments = {
                "--all", "--quiet",      "--customers",   customers.string(),
                "--out", pages.string(), repairs.string()};
            if (setting.jobs > 0)
                arguments.insert(arguments.begin(), {"--jobs", std::to_string(setting.jobs)});
            if (options.sync) arguments.insert(arguments.begin(), "--sync");
            const ChildResult result = RunTimed(options.publish, arguments, log);
            if (result.exitCode != 0) {
                throw std::runtime_error("veldra-publish " +
                                         (result.failure.empty()
                                              ? "exited with " + std::to_string(result.exitCode)
                                              : result.failure) +
                                         "\n" + ReadText(log));
            }
            std::vector<OutputFile> written = ListFiles(pages);
            if (!files.empty() &&
                (written.size() != files.size() || TotalBytes(written) != TotalBytes(files)))
                std::printf("  note: %s wrote other files than the first run\n", NameOf(setting).c_str());
            files = std::move(written);
            publisherCosts[s].push_back(result.cost);
            report.maxPeakResident =
                std::max(report.maxPeakResident, static_cast<double>(result.cost.peakResident));

            if (!setting.filled) MakeEmptyFolder(floorPages);
            FlushFileSystem();
            const Cost read = ReadFloor({repairs, customers});
            const Cost write =
                WriteFloor(files, floorPages, ThreadsOf(setting.jobs), setting.filled, options.sync);
            floorCosts[s].push_back(
                {read.wall + write.wall, read.user + write.user, read.system + write.system, 0});
            std::printf("  round %d, %-19s publish wall %.3f s, user %.3f s, sys %.3f s, peak RSS %.1f MiB; "
                        "floor %.3f s (read %.3f s)\n",
                        run + 1, (NameOf(setting) + ":").c_str(), result.cost.wall, result.cost.user,
                        result.cost.system, MiB(result.cost.peakResident), read.wall + write.wall, read.wall);
            std::fflush(stdout);
        }
    }
    for (std::size_t s = 0; s < settings.size(); ++s) {
        SettingReport setting;
        setting.setting = settings[s];
        setting.publisher = MediansOf(publisherCosts[s]);
        setting.floor = MediansOf(floorCosts[s]);
        setting.ratio = setting.floor.wall > 0 ? setting.publisher.wall / setting.floor.wall : 0;
        report.settings.push_back(setting);
    }
    report.fileCount = files.size();
    report.outputBytes = TotalBytes(files);
    if (!options.keep) fs::remove_all(scratch);
    return report;
}

const char* Verdict(bool pass) {
    return pass ? "PASS" : "FAIL";
}

void PrintReport(const SizeReport& report) {
    const TableSize& size = report.target.size;
    std::printf("\n-- %ld records, %d customers (medians): %zu files, %.1f MiB; peak RSS at most %.1f MiB\n",
                size.records, size.customers, report.fileCount, MiB(report.outputBytes),
                MiB(static_cast<std::uint64_t>(report.maxPeakResident)));
    std::printf("%-19s %9s %9s %9s %9s %7s %9s\n", "", "wall", "user", "sys", "floor", "ratio", "peak RSS");
    for (const SettingReport& s : report.settings) {
        std::printf("%-19s %7.3f s %7.3f s %7.3f s %7.3f s %7.2f %5.1f MiB\n", NameOf(s.setting).c_str(),
                    s.publisher.wall, s.publisher.user, s.publisher.system, s.floor.wall, s.ratio,
                    MiB(static_cast<std::uint64_t>(s.publisher.maxPeakResident)));
    }
}

void PrintTargets(const SizeReport& report) {
    const TableSize& size = report.target.size;
    std::printf("\n-- targets on the %ld-record table\n", size.records);
    for (const bool filled : {false, true}) {
        const SettingReport* byDefault = nullptr;
        double fastest = 0;
        for (const SettingReport& s : report.settings) {
            if (s.setting.filled != filled) continue;
            if (s.setting.jobs == 0) byDefault = &s;
            if (fastest == 0 || s.publisher.wall < fastest) fastest = s.publisher.wall;
        }
        if (!byDefault) continue;
        const char* folder = filled ? "filled" : "empty";
        if (!filled || size.records == kBigRecords) {
            const double limit = filled ? kFilledTargetRatio : report.target.ratio;
            std::printf("time       %s folder, default jobs / floor <= %.2f: measured %.2f   %s\n", folder,
                        limit, byDefault->ratio, Verdict(byDefault->ratio <= limit));
        }
        const double againstFastest = fastest > 0 ? byDefault->publisher.wall / fastest : 0;
        std::printf("jobs       %s folder, default / fastest --jobs N <= %.2f: measured %.2f   %s\n", folder,
                    kDefaultJobsSlack, againstFastest, Verdict(againstFastest <= kDefaultJobsSlack));
    }
    if (size.records == kBigRecords) {
        const auto peak = static_cast<std::uint64_t>(report.maxPeakResident);
        std::printf("memory     peak RSS <= %.0f MiB: measured %.1f MiB (max of runs)   %s\n",
                    MiB(kPeakTarget), MiB(peak), Verdict(peak <= kPeakTarget));
    }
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
    std::printf("veldra-bench, %s; %u cores, %zu of them usable, CPU %s\n", date,
                std::thread::hardware_concurrency(), veldra::UsableCores(), CpuModel().c_str());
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
        for (const SizeTarget& target : kSizes) {
            if (options.only != 0 && options.only != target.size.records) continue;
            biggest = &target.size;
            if (options.liveOnly) continue;
            reports.push_back(Measure(options, target,
                                      target.size.records >= kBigRecords ? options.bigRuns : options.runs));
        }
        if (!biggest) throw std::invalid_argument("no table of " + std::to_string(options.only) + " records");
        if (options.live) {
            MeasureLiveSite({EnsureTables(options, *biggest), options.scratch, options.publish,
                             biggest->records >= kBigRecords ? options.bigRuns : options.runs, options.keep});
        }
        if (!options.keep) fs::remove_all(options.scratch);
        for (const SizeReport& report : reports) PrintReport(report);
        for (const SizeReport& report : reports) PrintTargets(report);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "veldra-bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
