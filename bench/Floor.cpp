// The floor the publisher is measured against: reading the tables once and writing the same files once.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "Bench.h"

namespace veldra::bench {

namespace {

std::FILE* Open(const std::filesystem::path& path, const char* mode) {
#ifdef _WIN32
    const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(path.c_str(), wideMode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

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
        std::FILE* file = Open(table, "rb");
        if (!file) throw std::runtime_error("cannot open " + table.string());
        while (std::fread(buffer.get(), 1, kChunk, file) == kChunk) {
        }
        const bool failed = std::ferror(file) != 0;
        std::fclose(file);
        if (failed) throw std::runtime_error("cannot read " + table.string());
    }
    return Since(wallStart, cpuStart);
}

Cost WriteFloor(const std::vector<OutputFile>& files, const std::filesystem::path& folder, bool sync) {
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
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::FILE* out = Open(paths[i], "wb");
        if (!out) throw std::runtime_error("cannot create " + paths[i].string());
        const auto size = static_cast<std::size_t>(files[i].size);
        const bool written = (size == 0 || std::fwrite(source.data(), 1, size, out) == size) &&
                             (!sync || (std::fflush(out) == 0 && ::fsync(fileno(out)) == 0));
        if (std::fclose(out) != 0 || !written) throw std::runtime_error("cannot write " + paths[i].string());
    }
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
