// The live site's measurement: on a copy of the big tables, a full run against a --changed-only run with
// nothing changed and one after ten records of ten customers changed, with the files each touches.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>

#include "Bench.h"
#include "publish/run/ContentHash.h"

namespace veldra::bench {

namespace fs = std::filesystem;

namespace {

constexpr double kChangedTarget = 0.5; // a run after ten changed records, of a full run's time
constexpr double kNothingTarget = 0.3; // a run with nothing changed
constexpr int kChangedRecords = 10;

// A file as a run left it: which file it is, when it was written, a hash of its bytes.
struct FileState {
    ino_t inode = 0;
    std::int64_t written = 0;
    Hash128 hash;
};

std::map<std::string, FileState> StateOf(const fs::path& folder) {
    std::map<std::string, FileState> state;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        struct stat status {};
        if (::stat(entry.path().c_str(), &status) != 0)
            throw std::runtime_error("cannot stat " + entry.path().string());
        state[entry.path().filename().string()] = {
            status.st_ino, status.st_mtim.tv_sec * 1'000'000'000LL + status.st_mtim.tv_nsec,
            HashOf(ReadText(entry.path()))};
    }
    return state;
}

// The files a run wrote (another inode or time), and those whose bytes it changed.
struct Touches {
    std::set<std::string> written, changed;
};

Touches Compare(const std::map<std::string, FileState>& before,
                const std::map<std::string, FileState>& after) {
    Touches touches;
    for (const auto& [name, state] : after) {
        const auto was = before.find(name);
        if (was == before.end() || was->second.inode != state.inode || was->second.written != state.written)
            touches.written.insert(name);
        if (was == before.end() || !(was->second.hash == state.hash)) touches.changed.insert(name);
    }
    return touches;
}

std::uint32_t Le(const std::string& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Changes CUST_REF in ten live records of ten customers, spread over the table, in place (so the copy's
// write time changes, as when the office program saves). round makes each round's values new.
void ChangeTenRecords(const fs::path& table, int round) {
    std::fstream file(table, std::ios::in | std::ios::out | std::ios::binary);
    std::string header(32, '\0');
    file.read(header.data(), 32);
    const std::uint32_t count = Le(header, 4, 4), headerLength = Le(header, 8, 2),
                        recordLength = Le(header, 10, 2);
    header.resize(headerLength);
    file.read(header.data() + 32, headerLength - 32);
    struct Column {
        std::size_t offset = 0, length = 0;
    } code, reference;
    for (std::size_t at = 32, offset = 1; at + 32 <= headerLength && header[at] != '\r'; at += 32) {
        const std::string name(header.c_str() + at);
        const std::size_t length = static_cast<unsigned char>(header[at + 16]);
        if (name == "CUST_CODE") code = {offset, length};
        if (name == "CUST_REF") reference = {offset, length};
        offset += length;
    }
    if (code.length == 0 || reference.length == 0) throw std::runtime_error("no CUST_CODE or CUST_REF");
    std::set<std::string> customers;
    std::string record(recordLength, '\0');
    for (std::uint32_t k = 0; static_cast<int>(customers.size()) < kChangedRecords && k < count; ++k) {
        // Ten places spread over the table, each the next record of a customer not met yet.
        const std::uint32_t position =
            (k % kChangedRecords) * (count / kChangedRecords) + k / kChangedRecords;
        const std::streamoff at = headerLength + std::streamoff(position) * recordLength;
        file.seekg(at);
        file.read(record.data(), recordLength);
        if (record[0] == '*' || !customers.insert(record.substr(code.offset, code.length)).second) continue;
        std::string text = "BENCH" + std::to_string(round) + "-" + std::to_string(customers.size());
        text.resize(reference.length, ' ');
        file.seekp(at + std::streamoff(reference.offset));
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    if (!file) throw std::runtime_error("cannot change the records of " + table.string());
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string load;
    std::getline(in, load);
    return load.substr(0, load.find(' ', 15));
}

double MedianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string Names(const std::set<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
    return text;
}

} // namespace

void MeasureLiveSite(const LiveSiteRun& run) {
    const fs::path work = run.scratch / "live";
    const fs::path tables = work / "tables", site = work / "site", full = work / "full";
    MakeEmptyFolder(tables);
    MakeEmptyFolder(site);
    for (const char* name : {"REPAIRS.DBF", "Customer.DBF"}) fs::copy_file(run.tables / name, tables / name);
    const fs::path repairs = tables / "REPAIRS.DBF";
    const auto publish = [&](const fs::path& out, bool changedOnly) {
        std::vector<std::string> arguments = {
            "--all", "--quiet",    "--customers",   (tables / "Customer.DBF").string(),
            "--out", out.string(), repairs.string()};
        if (changedOnly) arguments.insert(arguments.begin(), "--changed-only");
        const ChildResult result = RunTimed(run.publish, arguments, work / "publish.log");
        if (result.exitCode != 0)
            throw std::runtime_error("veldra-publish failed\n" + ReadText(work / "publish.log"));
        return result.cost;
    };

    std::printf("\n== live site: %d rounds on a copy of the %s table, load average %s\n", run.rounds,
                run.tables.filename().string().c_str(), LoadAverage().c_str());
    FlushFileSystem();
    const Cost first = publish(site, true);
    std::printf("  first run with --changed-only into an empty folder (writes the record): wall %.3f s\n",
                first.wall);
    std::vector<double> fullWalls, nothingWalls, changedWalls;
    bool touchedOnlyChanged = true;
    std::size_t nothingTouched = 0;
    Touches last;
    for (int round = 0; round < run.rounds; ++round) {
        MakeEmptyFolder(full);
        FlushFileSystem();
        const Cost plain = publish(full, false);
        fs::remove_all(full);

        FlushFileSystem();
        auto before = StateOf(site);
        const Cost nothing = publish(site, true);
        auto after = StateOf(site);
        const Touches unchanged = Compare(before, after);
        nothingTouched += unchanged.written.size();

        ChangeTenRecords(repairs, round);
        before = std::move(after);
        FlushFileSystem();
        const Cost changed = publish(site, true);
        after = StateOf(site);
        last = Compare(before, after);
        touchedOnlyChanged = touchedOnlyChanged && last.written == last.changed;

        fullWalls.push_back(plain.wall);
        nothingWalls.push_back(nothing.wall);
        changedWalls.push_back(changed.wall);
        std::printf(
            "  round %d: full wall %.3f s (user %.3f, sys %.3f); nothing changed %.3f s (user %.3f, sys "
            "%.3f), %zu files touched; 10 records changed %.3f s (user %.3f, sys %.3f), %zu files "
            "touched, %zu with other bytes\n",
            round + 1, plain.wall, plain.user, plain.system, nothing.wall, nothing.user, nothing.system,
            unchanged.written.size(), changed.wall, changed.user, changed.system, last.written.size(),
            last.changed.size());
        std::fflush(stdout);
    }
    if (!run.keep) fs::remove_all(work);

    const double fullWall = MedianOf(fullWalls), nothingWall = MedianOf(nothingWalls),
                 changedWall = MedianOf(changedWalls);
    std::printf("\n-- live site (medians), load average now %s\n", LoadAverage().c_str());
    std::printf("full run         wall %.3f s\n", fullWall);
    std::printf("nothing changed  wall %.3f s = %.2f x full (target <= %.2f)   %s; files touched %zu   %s\n",
                nothingWall, nothingWall / fullWall, kNothingTarget,
                nothingWall <= kNothingTarget * fullWall ? "PASS" : "FAIL", nothingTouched,
                nothingTouched == 0 ? "PASS" : "FAIL");
    std::printf("10 changed       wall %.3f s = %.2f x full (target <= %.2f)   %s; files touched are exactly "
                "those whose bytes changed   %s\n",
                changedWall, changedWall / fullWall, kChangedTarget,
                changedWall <= kChangedTarget * fullWall ? "PASS" : "FAIL",
                touchedOnlyChanged ? "PASS" : "FAIL");
    std::printf("                 last round touched %zu: %s\n", last.written.size(),
                Names(last.written).c_str());
}

} // namespace veldra::bench
