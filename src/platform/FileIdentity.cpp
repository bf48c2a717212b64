// A file's identity from the system's own description of it.
#include "platform/FileIdentity.h"

#ifdef _WIN32
#include <chrono>
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace veldra {

std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path) {
#ifndef _WIN32
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    FileIdentity identity;
    identity.size = static_cast<std::uint64_t>(status.st_size);
    identity.modified =
        static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
    identity.device = static_cast<std::uint64_t>(status.st_dev);
    identity.inode = static_cast<std::uint64_t>(status.st_ino);
    identity.writable = (status.st_mode & S_IWUSR) != 0;
    return identity;
#else
    // No inode here: size and write time alone, which a save that replaces the file changes.
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::is_regular_file(status)) return std::nullopt;
    FileIdentity identity;
    identity.size = fs::file_size(path, error);
    const auto written = fs::last_write_time(path, error);
    if (error) return std::nullopt;
    identity.modified =
        std::chrono::duration_cast<std::chrono::nanoseconds>(written.time_since_epoch()).count();
    identity.writable = (status.permissions() & fs::perms::owner_write) != fs::perms::none;
    return identity;
#endif
}

} // namespace veldra
