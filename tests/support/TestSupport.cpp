// Small helpers shared by the tests.
#include "TestSupport.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

#include "platform/FaultReport.h"
#include "platform/RegionalSettings.h"

namespace veldra::testing {

namespace fs = std::filesystem;

// A fault in any case, on any thread, ends the run with a message and a failing status.
[[maybe_unused]] const bool reportingFaults = (ReportUnhandledFaults("veldra tests"), true);

TempDir::TempDir(const fs::path& base) {
    static std::atomic<unsigned> counter{0};
    std::random_device device;
    // A random part keeps parallel test processes apart; the counter keeps one process's folders apart.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        fs::path candidate = base / ("veldra-test-" + std::to_string(device()) + "-" +
                                     std::to_string(counter++) + "-" + std::to_string(stamp % 100000));
        std::error_code error;
        if (fs::create_directory(candidate, error)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder under " + base.string());
}

TempDir::~TempDir() {
    std::error_code error; // a destructor must not throw; a leftover folder is harmless
    fs::remove_all(path_, error);
}

std::string ReadFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error("cannot read " + path.string());
    return bytes;
}

void WriteFileBytes(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot create " + path.string());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

ScopedRegional::ScopedRegional(std::string_view localeName)
    : ScopedRegional(RegionalSettings::ForLocale(localeName)) {}

ScopedRegional::ScopedRegional(const RegionalSettings& settings)
    : previous_(std::make_unique<RegionalSettings>(Regional())) {
    SetRegional(settings);
}

ScopedRegional::~ScopedRegional() {
    SetRegional(*previous_);
}

ScopedCurrentDir::ScopedCurrentDir(const fs::path& path) : previous_(fs::current_path()) {
    fs::current_path(path);
}

ScopedCurrentDir::~ScopedCurrentDir() {
    std::error_code error;
    fs::current_path(previous_, error);
}

TableGuard::TableGuard(const fs::path& table) {
    const auto lower = [](std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return text;
    };
    std::vector<fs::path> paths{table};
    const std::string stem = lower(table.stem().string());
    std::error_code error;
    for (fs::directory_iterator it(table.parent_path(), error), end; !error && it != end;
         it.increment(error)) {
        const fs::path& path = it->path();
        const std::string extension = lower(path.extension().string());
        if (lower(path.stem().string()) == stem &&
            (extension == ".dbt" || extension == ".fpt" || extension == ".cpg"))
            paths.push_back(path);
    }
    for (const fs::path& path : paths)
        files_.push_back({path, ReadFileBytes(path), fs::last_write_time(path)});
}

std::string TableGuard::Changes() const {
    std::string changes;
    for (const File& file : files_) {
        std::error_code error;
        const auto time = fs::last_write_time(file.path, error);
        if (error) {
            changes += file.path.string() + ": gone\n";
            continue;
        }
        if (ReadFileBytes(file.path) != file.bytes) changes += file.path.string() + ": other bytes\n";
        if (time != file.time) changes += file.path.string() + ": another write time\n";
    }
    return changes;
}

} // namespace veldra::testing
