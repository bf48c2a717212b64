// A file's identity from the system's own description of it.
#include "platform/FileIdentity.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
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
    // Size and write time alone: a file's index is not stable on every kind of share. The handle asks for
    // no access, so it conflicts with no program that holds the file open, and names the file itself (its
    // links followed). The write time is the system's, to 100 ns: the C++ library's, to the second, would
    // miss a save of the same size within the second of the last look.
    const HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    if (!known || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::nullopt;
    const auto wide = [](DWORD high, DWORD low) { return std::uint64_t{high} << 32 | low; };
    FileIdentity identity;
    identity.size = wide(info.nFileSizeHigh, info.nFileSizeLow);
    // 100-ns intervals since 1601, as nanoseconds since 1970 (from 1601 they would not fit); a time
    // beyond the year 2262 wraps, which only has to stay another number than the next write's.
    constexpr std::uint64_t k1601To1970 = 116'444'736'000'000'000;
    const std::uint64_t ticks = wide(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime);
    identity.modified = static_cast<std::int64_t>((ticks - k1601To1970) * 100);
    identity.writable = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
    return identity;
#endif
}

} // namespace veldra
