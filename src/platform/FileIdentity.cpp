// A file's identity from the system's own description of it.
#include "platform/FileIdentity.h"

#ifdef _WIN32
#include <chrono>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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

#ifndef _WIN32
namespace {

std::optional<std::string> KindOf(mode_t mode) {
    if (S_ISREG(mode)) return std::nullopt;
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "something else";
}

} // namespace
#endif

std::optional<std::string> NotRegularFileKind(const std::filesystem::path& path) {
#ifndef _WIN32
    // Looked at before it is opened (opening a device may do something), then what was opened.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    if (auto kind = KindOf(status.st_mode)) return kind;
    const int file = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0) return std::nullopt;
    const bool looked = ::fstat(file, &status) == 0;
    ::close(file);
    return looked ? KindOf(status.st_mode) : std::nullopt;
#else
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "a folder";
    const HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    const DWORD type = GetFileType(file);
    CloseHandle(file);
    if (type == FILE_TYPE_CHAR) return "a device";
    if (type == FILE_TYPE_PIPE) return "a pipe";
    return std::nullopt;
#endif
}

} // namespace veldra
