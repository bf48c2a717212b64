// The floor the publisher is measured against: reading the tables once and writing the same files once,
// on as many threads as the publisher's jobs.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "Bench.h"

namespace veldra::bench {

namespace {

#ifndef __linux__
std::FILE* Open(const std::filesystem::path& path, const char* mode) {
#ifdef _WIN32
    const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(path.c_str(), wideMode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}
#endif

Cost Since(double wallStart, const Cost& cpuStart) {
    const Cost cpu = OwnCpuTime();
    Cost cost;
    cost.wall = WallNow() - wallStart;
    cost.user = cpu.user - cpuStart.user;
    cost.system = cpu.system - cpuStart.system;
    return cost;
}

} // namespace

Cost ReadFloor(const std::vector<std::filesystem::path>& tables) {
    constexpr std::size_t kChunk = 1 << 20;
    const auto buffer = std::make_unique<char[]>(kChunk);
    const Cost cpuStart = OwnCpuTime();
    const double wallStart = WallNow();
    for (const std::filesystem::path& table : tables) {
#ifdef __linux__
        const int file = ::open(table.c_str(), O_RDONLY | O_CLOEXEC);
        if (file < 0) throw std::runtime_error("cannot open " + table.string());
        ssize_t got = 0;
        while ((got = ::read(file, buffer.get(), kChunk)) > 0) {
        }
        ::close(file);
        if (got < 0) throw std::runtime_error("cannot read " + table.string());
#else
        std::FILE* file = Open(table, "rb");
        if (!file) throw std::runtime_error("cannot open " + table.string());
        while (std::fread(buffer.get(), 1, kChunk, file) == kChunk) {
        }
        const bool failed = std::ferror(file) != 0;
        std::fclose(file);
        if (failed) throw std::runtime_error("cannot read " + table.string());
#endif
    }
    return Since(wallStart, cpuStart);
}

namespace {

// One file of the floor: on Linux made without a name, written with one write and linked under its
// name, or, when one is there (replace), under a temporary name that is renamed over it.
void WriteOne(const std::filesystem::path& path, const char* bytes, std::size_t size, bool replace, bool sync,
              std::size_t index) {
#ifdef __linux__
    const int out = ::open(path.parent_path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (out < 0) throw std::runtime_error("cannot create " + path.string());
    const bool written = (size == 0 || ::write(out, bytes, size) == static_cast<ssize_t>(size)) &&
                         (!sync || ::fsync(out) == 0);
    const std::filesystem::path temporary =
        replace ? path.parent_path() / (".floor-" + std::to_string(index) + ".tmp") : path;
    const bool linked = written && ::linkat(out, "", AT_FDCWD, temporary.c_str(), AT_EMPTY_PATH) == 0;
    ::close(out);
    if (!linked || (replace && ::rename(temporary.c_str(), path.c_str()) != 0))
        throw std::runtime_error("cannot write " + path.string());
#else
    (void)replace;
    (void)index;
    std::FILE* out = Open(path, "wb");
    if (!out) throw std::runtime_error("cannot create " + path.string());
    const bool written =
        (size == 0 || std::fwrite(bytes, 1, size, out) == size) && (!sync || std::fflush(out) == 0);
    if (std::fclose(out) != 0 || !written) throw std::runtime_error("cannot write " + path.string());
#endif
}

} // namespace

Cost WriteFloor(const std::vector<OutputFile>& files, const std::filesystem::path& folder, int threads,
                bool replace, bool sync) {
    std::uint64_t largest = 0;
    for (const OutputFile& file : files) largest = std::max(largest, file.size);
    // Page-like bytes, made before the clock starts: the floor copies, it does not compose.
    std::vector<char> source(static_cast<std::size_t>(largest));
    static constexpr char kLine[] = "<TR><TD>12345</TD><TD>SM 60-3000</TD><TD>PO-4711</TD></TR>\r\n";
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = kLine[i % (sizeof kLine - 1)];
    std::vector<std::filesystem::path> paths;
    paths.reserve(files.size());
    for (const OutputFile& file : files) paths.push_back(folder / file.name);

    const Cost cpuStart = OwnCpuTime();
    const double wallStart = WallNow();
    // The threads take the files in turn, as the publisher's workers take its pages.
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::string failure;
    std::mutex failureLock;
    const auto work = [&] {
        for (std::size_t i; !failed && (i = next.fetch_add(1)) < files.size();) {
            try {
                WriteOne(paths[i], source.data(), static_cast<std::size_t>(files[i].size), replace, sync, i);
            } catch (const std::exception& error) {
                const std::lock_guard lock(failureLock);
                failure = error.what();
                failed = true;
            }
        }
    };
    std::vector<std::thread> workers;
    for (int t = 1; t < threads; ++t) workers.emplace_back(work);
    work();
    for (std::thread& worker : workers) worker.join();
    if (failed) throw std::runtime_error(failure);
    if (sync) {
        const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        if (descriptor >= 0) ::fsync(descriptor), ::close(descriptor);
    }
    return Since(wallStart, cpuStart);
}

std::vector<OutputFile> ListFiles(const std::filesystem::path& folder) {
    std::vector<OutputFile> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        files.push_back({entry.path().filename().string(), entry.file_size()});
    }
    std::sort(files.begin(), files.end(),
              [](const OutputFile& a, const OutputFile& b) { return a.name < b.name; });
    return files;
}

} // namespace veldra::bench
