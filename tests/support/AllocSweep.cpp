// veldra-alloc-sweep: runs veldra-publish with its k-th allocation failing (libveldra-failalloc), in each
// mode, and checks every run's promise: a success with the clean run's bytes, or a message, exit 1, every
// file either as it was or as the clean run writes it, and no temporary file; then a clean run repairs it.
// Never an abort, a crash, a hang or a false success.
//
//   veldra-alloc-sweep --publish EXE --make-tables EXE --shim LIB --work DIR [options]
//     --samples N   cases per mode and length of failure, k spread evenly over a clean run's allocations
//                   (default 40); --every: every k
//     --modes a,b   among all, jobs1, changed-only, sync, remove-stale (default: all five)
//     --runs a,b    how many allocations fail from k on; 0: every one from k on (default 1,3,0)
//     --parallel N  cases at once (default 3); --timeout S: a run that takes longer hangs (default 60)
//     --strict      aborts and crashes inside glibc and ICU count as broken promises too
//     --writes      the k-th write to a file fails instead (ENOSPC, a full disk), for k over a clean
//                   run's writes (--runs does not apply)
//     --kills N     N cases more per mode where the run is killed (SIGKILL) at a random moment of a
//                   clean run's time: every file must be as it was or as the clean run writes it
//                   (temporary files may stay), and the clean run after it repairs everything
//     --under a,b   one case per name instead: every allocation made under a function whose name holds
//                   it fails (a library's routine that does not survive a failed allocation); the run
//                   must fail with "Out of memory" and keep the promise
// Exit status: 0 when every case kept the promise (but for glibc's and ICU's own, unless --strict), 1
// when one broke it, 2 on a usage error.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Options {
    fs::path publish, makeTables, shim, work;
    long samples = 40;
    bool every = false;
    bool strict = false; // what breaks in the system's libraries counts too
    std::vector<std::string> modes = {"all", "jobs1", "changed-only", "sync", "remove-stale"};
    std::vector<long> runs = {1, 3, 0};
    int parallel = 3;
    int timeout = 60;
    long kills = 0;
    bool writes = false; // writes fail, not allocations
    std::vector<std::string> under;
};

struct Mode {
    std::string name;
    std::vector<std::string> args;
    std::string previous; // the tables of the run before: the output folder's earlier files
};

const std::vector<Mode>& AllModes() {
    static const std::vector<Mode> modes = {
        {"all", {"--all"}, "prefix"},
        {"jobs1", {"--all", "--jobs", "1"}, "prefix"},
        {"changed-only", {"--all", "--changed-only"}, "prefix"},
        {"sync", {"--all", "--sync"}, "prefix"},
        {"remove-stale", {"--all", "--remove-stale"}, "other"},
    };
    return modes;
}

constexpr const char* kRecordName = ".veldra-published";

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A folder's files by name with their bytes; the record's bytes hold file identities and times, so it
// is told only by being there.
using Files = std::map<std::string, std::string>;
Files Snapshot(const fs::path& folder) {
    Files files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        files[name] = name == kRecordName    ? "(record)"
                      : entry.is_directory() ? "(folder)"
                                             : ReadBytes(entry.path());
    }
    return files;
}

bool IsTemporary(const std::string& name) {
    return name.starts_with(".veldra-") && name.ends_with(".tmp");
}

struct Child {
    int exitCode = -1; // -1: did not exit
    int signal = 0;
    bool hung = false;
    bool killed = false; // by us, at the moment asked
    std::string output;  // its standard error
};

// Runs the publisher with these arguments and, when k > 0, the shim failing allocation k (and run - 1
// after it); stderr goes to log.
Child RunPublish(const Options& options, const std::vector<std::string>& args, const fs::path& log,
                 long k = 0, long run = 1, const fs::path& countFile = {},
                 std::chrono::microseconds killAfter = std::chrono::microseconds::zero(),
                 const std::string& under = {}) {
    std::vector<std::string> words = {options.publish.string()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    std::vector<std::string> env = {"LC_ALL=en_US.UTF-8", "PATH=/usr/bin:/bin"};
    if (k > 0 || !countFile.empty()) env.push_back("LD_PRELOAD=" + options.shim.string());
    if (k > 0 && options.writes) env.push_back("VELDRA_FAIL_WRITE_AT=" + std::to_string(k));
    if (k > 0 && !options.writes) env.push_back("VELDRA_FAIL_ALLOC_AT=" + std::to_string(k));
    if (k > 0 && !options.writes) env.push_back("VELDRA_FAIL_ALLOC_RUN=" + std::to_string(run));
    if (k > 0) env.push_back("VELDRA_FAIL_ALLOC_TRACE=1"); // where it crashed, should it
    if (!under.empty()) env.push_back("VELDRA_FAIL_ALLOC_UNDER=" + under);
    if (!countFile.empty()) env.push_back("VELDRA_FAIL_ALLOC_COUNT=" + countFile.string());
    std::vector<char*> envp;
    for (std::string& one : env) envp.push_back(one.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP); // its own group, so a hang is ended whole
    posix_spawnattr_setpgroup(&attributes, 0);
    Child child;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        child.output = "cannot start " + words[0];
        return child;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::seconds(options.timeout);
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (killAfter.count() > 0 && std::chrono::steady_clock::now() > start + killAfter) {
            child.killed = true;
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            child.hung = true;
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(killAfter.count() > 0 ? std::chrono::microseconds(200)
                                                          : std::chrono::microseconds(2000));
    }
    if (child.killed) {
        child.output = ReadBytes(log);
        return child;
    }
    if (!child.hung && WIFEXITED(status)) child.exitCode = WEXITSTATUS(status);
    if (!child.hung && WIFSIGNALED(status)) child.signal = WTERMSIG(status);
    child.output = ReadBytes(log);
    return child;
}

std::vector<std::string> PublishArgs(const Mode& mode, const fs::path& tables, const fs::path& out) {
    std::vector<std::string> args = mode.args;
    for (const std::string& more :
         {std::string("--quiet"), std::string("--customers"), (tables / "Customer.DBF").string(),
          std::string("--out"), out.string(), (tables / "REPAIRS.DBF").string()})
        args.push_back(more);
    return args;
}

// A clean run that must succeed.
void RunClean(const Options& options, const Mode& mode, const fs::path& tables, const fs::path& out,
              const fs::path& log) {
    fs::create_directories(out);
    const Child child = RunPublish(options, PublishArgs(mode, tables, out), log);
    if (child.exitCode != 0) throw std::runtime_error("a clean run failed: " + child.output);
}

// Broken promises that lie in the system's libraries, not in ours: glibc ends the process when it
// cannot record a thread_local's destructor, and ICU 72 crashes inside itself when some of its own
// allocations fail (DecimalFormat::setupFastFormat, uhash_setValueDeleter, ...). Told apart so that the
// sweep's status tells of ours (with --strict it counts them too).
const std::string kOutside = "outside our code: ";

// Whether the first frame of the crash's stack (as the shim writes it) below the signal's is ICU's.
bool CrashedInIcu(const std::string& output) {
    std::istringstream lines(output);
    bool pastSignal = false;
    for (std::string line; std::getline(lines, line);) {
        if (!pastSignal) {
            pastSignal = line.find("libc.so") != std::string::npos; // the signal's frame
            continue;
        }
        return line.find("libicu") != std::string::npos;
    }
    return false;
}

struct Outcome {
    std::string kind; // "success", "failure" or what broke
    std::string detail;
};

// The output folder as the run before left it: hard links to the files of one such run, which are the
// same files to the publisher (same inode, size and time) and which it never writes in place, only
// replaces; far quicker than running it again for every case.
void CopyEarlier(const fs::path& earlier, const fs::path& out) {
    fs::create_directories(out.parent_path());
    fs::copy(earlier, out, fs::copy_options::recursive | fs::copy_options::create_hard_links);
}

// Whether one case kept the promise; the kind of outcome when it did, what broke when not.
Outcome RunCase(const Options& options, const Mode& mode, const fs::path& earlierFolder, const Files& earlier,
                const Files& expected, long k, long run, const std::string& under = {}) {
    const fs::path folder =
        options.work / mode.name /
        ((under.empty() ? "k" : under + "-") + std::to_string(k) + "-" + std::to_string(run));
    fs::remove_all(folder);
    const fs::path out = folder / "out";
    CopyEarlier(earlierFolder, out);
    const Child child = RunPublish(options, PublishArgs(mode, options.work / "tables", out),
                                   folder / "run.log", k, run, {}, std::chrono::microseconds::zero(), under);
    const Files after = Snapshot(out);

    // The message: its first line (a table's names the table on the next); else the last line written.
    std::string last = child.output;
    if (const auto told = last.find("veldra-publish: "); told != std::string::npos)
        last.erase(0, told);
    else if (const auto line = last.rfind('\n', last.size() > 1 ? last.size() - 2 : 0);
             line != std::string::npos)
        last.erase(0, line + 1);
    if (const auto end = last.find('\n'); end != std::string::npos) last.erase(end);
    Outcome outcome;
    if (child.hung) {
        outcome = {"hang", ""};
    } else if (child.signal != 0 &&
               child.output.find("Fatal glibc error: failed to register TLS destructor") !=
                   std::string::npos) {
        outcome = {kOutside + "glibc aborts: a thread_local's destructor not registered", ""};
    } else if (child.signal == SIGSEGV && CrashedInIcu(child.output)) {
        outcome = {kOutside + "ICU crashed within itself", ""};
    } else if (child.signal != 0) {
        outcome = {"signal " + std::to_string(child.signal), last};
    } else if (child.exitCode == 0) {
        outcome = {after == expected ? "success" : "false success", ""};
        if (outcome.kind != "success")
            for (const auto& [name, bytes] : after)
                if (!expected.count(name) || expected.at(name) != bytes) outcome.detail += name + " ";
    } else if (child.exitCode != 1) {
        outcome = {"exit " + std::to_string(child.exitCode), last};
    } else if (!last.starts_with("veldra-publish: ") || last.size() <= 16) {
        outcome = {"no message", last};
    } else {
        outcome = {"failure", last.substr(16)};
        std::string wrong;
        for (const auto& [name, bytes] : after) {
            const bool asBefore = earlier.count(name) && earlier.at(name) == bytes;
            const bool asClean = expected.count(name) && expected.at(name) == bytes;
            if (IsTemporary(name))
                wrong += "temporary " + name + " ";
            else if (!asBefore && !asClean)
                wrong += name + " ";
        }
        for (const auto& [name, bytes] : earlier)
            if (!after.count(name) && expected.count(name)) wrong += "lost " + name + " ";
        if (!wrong.empty()) outcome = {"damaged files", wrong + "(" + last + ")"};
    }
    if (outcome.kind == "success" || outcome.kind == "failure") {
        const Child repair =
            RunPublish(options, PublishArgs(mode, options.work / "tables", out), folder / "repair.log");
        if (repair.exitCode != 0 || Snapshot(out) != expected) outcome = {"not repaired", outcome.detail};
    }
    if (!under.empty() && outcome.kind == "success") outcome = {"nothing failed", "under " + under};
    if (!under.empty() && outcome.kind == "failure" && outcome.detail != "Out of memory.")
        outcome = {"another message", outcome.detail};
    const bool kept = outcome.kind == "success" || outcome.kind == "failure";
    if (kept) fs::remove_all(folder); // what broke stays for a look
    return outcome;
}

// A run killed at a moment: every file as it was or as the clean run writes it, temporary files aside
// (the next run clears them); then a clean run must repair everything and leave none.
Outcome RunKillCase(const Options& options, const Mode& mode, const fs::path& earlierFolder,
                    const Files& earlier, const Files& expected, long index,
                    std::chrono::microseconds delay) {
    const fs::path folder = options.work / mode.name / ("kill" + std::to_string(index));
    fs::remove_all(folder);
    const fs::path out = folder / "out";
    CopyEarlier(earlierFolder, out);
    const std::vector<std::string> args = PublishArgs(mode, options.work / "tables", out);
    const Child child = RunPublish(options, args, folder / "run.log", 0, 1, {}, delay);
    const Files after = Snapshot(out);
    Outcome outcome{child.killed ? "killed" : child.exitCode == 0 ? "success" : "not killed", ""};
    if (!child.killed && (child.exitCode != 0 || after != expected))
        outcome = {"not killed: exit", child.output};
    for (const auto& [name, bytes] : after) {
        const bool asBefore = earlier.count(name) && earlier.at(name) == bytes;
        const bool asClean = expected.count(name) && expected.at(name) == bytes;
        if (!asBefore && !asClean && !IsTemporary(name))
            outcome = {"damaged files", outcome.detail + name + " "};
    }
    for (const auto& [name, bytes] : earlier)
        if (!after.count(name) && expected.count(name))
            outcome = {"damaged files", outcome.detail + "lost " + name + " "};
    if (outcome.kind == "killed" || outcome.kind == "success") {
        const Child repair = RunPublish(options, args, folder / "repair.log");
        if (repair.exitCode != 0 || Snapshot(out) != expected) outcome = {"not repaired", outcome.detail};
    }
    if (outcome.kind == "killed" || outcome.kind == "success") fs::remove_all(folder);
    return outcome;
}

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');)
        if (!part.empty()) parts.push_back(part);
    return parts;
}

int Usage() {
    std::fputs("usage: veldra-alloc-sweep --publish EXE --make-tables EXE --shim LIB --work DIR\n"
               "         [--samples N | --every] [--modes a,b] [--runs a,b] [--parallel N] [--timeout S] "
               "[--strict] [--writes] [--kills N]\n",
               stderr);
    return 2;
}

void MakeTables(const Options& options, const std::string& name, const std::vector<std::string>& args) {
    const fs::path folder = options.work / name;
    std::string command = options.makeTables.string() + " --out " + folder.string();
    for (const std::string& arg : args) command += " " + arg;
    if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot make the tables: " + command);
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--every" || arg == "--strict" || arg == "--writes") {
            (arg == "--every" ? options.every : arg == "--strict" ? options.strict : options.writes) = true;
            continue;
        }
        if (i + 1 >= argc) return Usage();
        const std::string value = argv[++i];
        if (arg == "--kills")
            options.kills = std::stol(value);
        else if (arg == "--publish")
            options.publish = value;
        else if (arg == "--make-tables")
            options.makeTables = value;
        else if (arg == "--shim")
            options.shim = fs::absolute(value);
        else if (arg == "--work")
            options.work = fs::absolute(value);
        else if (arg == "--samples")
            options.samples = std::stol(value);
        else if (arg == "--modes")
            options.modes = Split(value);
        else if (arg == "--runs") {
            options.runs.clear();
            for (const std::string& run : Split(value)) options.runs.push_back(std::stol(run));
        } else if (arg == "--under")
            options.under = Split(value);
        else if (arg == "--parallel")
            options.parallel = std::max(1, std::stoi(value));
        else if (arg == "--timeout")
            options.timeout = std::stoi(value);
        else
            return Usage();
    }
    if (options.publish.empty() || options.makeTables.empty() || options.shim.empty() || options.work.empty())
        return Usage();

    bool broken = false;
    try {
        fs::remove_all(options.work);
        fs::create_directories(options.work);
        // The tables published, and those of the run before: a prefix of the same records (some pages
        // are as before), or other records with two customers more (their sheets are stale).
        MakeTables(options, "tables", {"--records", "400", "--customers", "30"});
        MakeTables(options, "prefix", {"--records", "380", "--customers", "30"});
        MakeTables(options, "other", {"--records", "380", "--customers", "32", "--seed", "2"});

        for (const std::string& name : options.modes) {
            const auto mode = std::find_if(AllModes().begin(), AllModes().end(),
                                           [&](const Mode& one) { return one.name == name; });
            if (mode == AllModes().end()) return Usage();
            const fs::path base = options.work / mode->name;
            RunClean(options, *mode, options.work / mode->previous, base / "expected", base / "clean.log");
            RunClean(options, *mode, options.work / "tables", base / "expected", base / "clean.log");
            const Files expected = Snapshot(base / "expected");
            RunClean(options, *mode, options.work / mode->previous, base / "count", base / "clean.log");
            RunClean(options, *mode, options.work / mode->previous, base / "earlier", base / "clean.log");
            const Files earlier = Snapshot(base / "earlier");
            const fs::path countFile = base / "count.txt";
            const auto started = std::chrono::steady_clock::now();
            RunPublish(options, PublishArgs(*mode, options.work / "tables", base / "count"),
                       base / "clean.log", 0, 1, countFile);
            const auto cleanTime = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::steady_clock::now() - started);
            long allocations = 0, writes = 0;
            std::istringstream(ReadBytes(countFile)) >> allocations >> writes;
            if (options.writes) allocations = writes; // what k counts
            if (allocations <= 0) throw std::runtime_error("the shim counted none");

            std::vector<std::pair<long, long>> cases; // k, run; run -1: a kill case; k < 0: a name of --under
            const std::vector<long> runs = !options.under.empty() ? std::vector<long>{}
                                           : options.writes       ? std::vector<long>{1}
                                                                  : options.runs;
            for (const long run : runs) {
                const long count = options.every ? allocations : std::min(options.samples, allocations);
                for (long i = 0; i < count; ++i)
                    cases.emplace_back(
                        options.every ? i + 1 : 1 + (i * allocations + allocations / 2) / count, run);
            }
            for (long i = 0; i < options.kills; ++i) cases.emplace_back(i, -1);
            for (std::size_t i = 0; i < options.under.size(); ++i) cases.emplace_back(-1 - long(i), 0);
            std::map<std::string, long> kinds;
            std::map<std::string, long> messages;
            std::vector<std::string> reports, outside;
            std::mutex lock;
            std::atomic<std::size_t> next{0};
            std::size_t done = 0;
            std::vector<std::thread> workers;
            for (int w = 0; w < options.parallel; ++w) {
                workers.emplace_back([&] {
                    for (std::size_t i; (i = next.fetch_add(1)) < cases.size();) {
                        const auto [k, run] = cases[i];
                        Outcome outcome;
                        try {
                            // A kill at a moment spread over the clean run's time, and a little after it.
                            outcome =
                                run < 0 ? RunKillCase(options, *mode, base / "earlier", earlier, expected, k,
                                                      std::chrono::microseconds(
                                                          1 + (k * 7919 % options.kills + 1) *
                                                                  cleanTime.count() * 6 / 5 / options.kills))
                                : k < 0 // every allocation under one name failing
                                    ? RunCase(options, *mode, base / "earlier", earlier, expected, 1, 0,
                                              options.under[-1 - k])
                                    : RunCase(options, *mode, base / "earlier", earlier, expected, k, run);
                        } catch (const std::exception& error) {
                            outcome = {"sweep error", error.what()};
                        }
                        std::lock_guard<std::mutex> hold(lock);
                        if (++done % 1000 == 0)
                            std::fprintf(stderr, "%s: %zu of %zu cases\n", mode->name.c_str(), done,
                                         cases.size());
                        ++kinds[outcome.kind];
                        if (run < 0 && (outcome.kind == "killed" || outcome.kind == "success"))
                            ;
                        else if (outcome.kind == "failure")
                            ++messages[outcome.detail];
                        else {
                            const std::string label =
                                run < 0 ? "  kill " + std::to_string(k)
                                : k < 0 ? "  under " + options.under[-1 - k]
                                        : "  k=" + std::to_string(k) + " run=" + std::to_string(run);
                            if (outcome.kind.starts_with(kOutside))
                                outside.push_back(label + ": " + outcome.kind);
                            else if (outcome.kind != "success")
                                reports.push_back(label + ": " + outcome.kind + " " + outcome.detail);
                        }
                    }
                });
            }
            for (std::thread& worker : workers) worker.join();
            std::printf("%s: %ld %s, %zu cases:", mode->name.c_str(), allocations,
                        options.writes ? "writes" : "allocations", cases.size());
            for (const auto& [kind, count] : kinds) std::printf(" %s %ld,", kind.c_str(), count);
            std::printf("\n");
            for (const auto& [message, count] : messages)
                std::printf("  failed %ld times with: %s\n", count, message.c_str());
            std::sort(reports.begin(), reports.end());
            std::sort(outside.begin(), outside.end());
            for (const std::string& report : reports) std::printf("%s\n", report.c_str());
            for (const std::string& report : outside) std::printf("%s\n", report.c_str());
            std::fflush(stdout);
            if (!reports.empty() || (options.strict && !outside.empty())) broken = true;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "veldra-alloc-sweep: %s\n", error.what());
        return 1;
    }
    if (!broken) fs::remove_all(options.work);
    return broken ? 1 : 0;
}
