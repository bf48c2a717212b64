// Small helpers shared by the tests: a temporary folder, file bytes, regional settings and the current
// folder.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Failure.h"
#include <vector>

namespace veldra {
struct RegionalSettings;
}

namespace veldra::testing {

// A fresh folder under the system temporary folder, removed with its content when this goes away.
class TempDir {
public:
    TempDir() : TempDir(std::filesystem::temp_directory_path()) {}
    explicit TempDir(const std::filesystem::path& base); // a new folder inside base
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The whole content of a file; throws std::runtime_error when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& path);
// Creates or replaces a file with exactly these bytes; throws std::runtime_error on failure.
void WriteFileBytes(const std::filesystem::path& path, std::string_view bytes);

// Puts the regional settings of one locale ("en_US", "de_DE"), or hand-made ones, in force; the earlier
// ones come back after.
class ScopedRegional {
public:
    explicit ScopedRegional(std::string_view localeName);
    explicit ScopedRegional(const RegionalSettings& settings);
    ~ScopedRegional();
    ScopedRegional(const ScopedRegional&) = delete;
    ScopedRegional& operator=(const ScopedRegional&) = delete;

private:
    std::unique_ptr<RegionalSettings> previous_;
};

// Makes a folder the process's current folder; the earlier one comes back after.
class ScopedCurrentDir {
public:
    explicit ScopedCurrentDir(const std::filesystem::path& path);
    ~ScopedCurrentDir();
    ScopedCurrentDir(const ScopedCurrentDir&) = delete;
    ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

private:
    std::filesystem::path previous_;
};

// Records the bytes and last-write time of a table file and of its memo and .cpg files (the files
// beside it with the same name and the extension .dbt, .fpt or .cpg, in any letter case), so a test can
// show that reading the table left every one of them as it was.
class TableGuard {
public:
    explicit TableGuard(const std::filesystem::path& table);

    // What has changed since: one line per file that is gone, has other bytes or another write time;
    // empty when nothing has.
    std::string Changes() const;

private:
    struct File {
        std::filesystem::path path;
        std::string bytes;
        std::filesystem::file_time_type time;
    };
    std::vector<File> files_;
};

// The message of the Failure that action raises, or "(no failure)".
template <typename Action> std::string FailureOf(Action&& action) {
    try {
        action();
    } catch (const Failure& failure) {
        return failure.what();
    }
    return "(no failure)";
}

// The message of a failed save: its text ("Cannot create file x", "Stream write error") as the display
// shows it, then the folder (a temporary folder's path is ASCII) and the system's reason.
inline std::string SaveFailure(const std::string& text, const std::filesystem::path& folder,
                               const std::string& reason) {
    return DisplayMessage(text) + "\nFolder: " + folder.string() + " (" + reason + ")";
}

// A save's message without the system's reason, for the cases where Windows has words of its own.
inline std::string WithoutReason(const std::string& message) {
    return message.substr(0, std::min(message.rfind(" ("), message.size()));
}

} // namespace veldra::testing
