// A file opened once for reading, through the system's own descriptors.
#include "platform/ReadOnlyFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace veldra {

namespace {

#ifndef _WIN32
std::optional<std::string> KindOf(mode_t mode) {
    if (S_ISREG(mode)) return std::nullopt;
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "something else";
}
#else
HANDLE HandleOf(int descriptor) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
}
#endif

} // namespace

ReadOnlyFile::~ReadOnlyFile() {
#ifdef _WIN32
    if (descriptor_ >= 0) _close(descriptor_);
#else
    if (descriptor_ >= 0) ::close(descriptor_);
#endif
}

bool ReadOnlyFile::Open(const std::filesystem::path& path, std::string& why) {
    errno = 0;
#ifdef _WIN32
    descriptor_ = _wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
#else
    descriptor_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
#endif
    if (descriptor_ < 0) why = errno != 0 ? std::strerror(errno) : "it cannot be opened for reading";
    return descriptor_ >= 0;
}

std::optional<std::string> ReadOnlyFile::NotRegularKind() const {
#ifdef _WIN32
    const HANDLE handle = HandleOf(descriptor_);
    switch (GetFileType(handle)) {
    case FILE_TYPE_CHAR:
        return "a device";
    case FILE_TYPE_PIPE:
        return "a pipe";
    case FILE_TYPE_DISK: {
        BY_HANDLE_FILE_INFORMATION information;
        if (GetFileInformationByHandle(handle, &information) &&
            (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            return "a folder";
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
#else
    struct stat status {};
    if (::fstat(descriptor_, &status) != 0) return std::nullopt;
    return KindOf(status.st_mode);
#endif
}

std::optional<std::uint64_t> ReadOnlyFile::Size() const {
#ifdef _WIN32
    LARGE_INTEGER size;
    if (!GetFileSizeEx(HandleOf(descriptor_), &size)) return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
#else
    struct stat status {};
    if (::fstat(descriptor_, &status) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(status.st_size);
#endif
}

std::optional<std::size_t> ReadOnlyFile::ReadAt(std::uint64_t offset, char* out, std::size_t count) const {
    std::size_t done = 0;
    while (done < count) {
#ifdef _WIN32
        // A read at an offset of its own, which other threads' reads do not move.
        OVERLAPPED at{};
        const std::uint64_t from = offset + done;
        at.Offset = static_cast<DWORD>(from);
        at.OffsetHigh = static_cast<DWORD>(from >> 32);
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(count - done, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(HandleOf(descriptor_), out + done, wanted, &got, &at)) {
            if (GetLastError() == ERROR_HANDLE_EOF) break;
            return std::nullopt;
        }
#else
        const ssize_t got = ::pread(descriptor_, out + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
#endif
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

std::optional<std::string> NotRegularFileKind(const std::filesystem::path& path) {
#ifndef _WIN32
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return KindOf(status.st_mode);
#else
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "a folder";
    return std::nullopt; // a device or a pipe is told once opened, which for them does nothing
#endif
}

} // namespace veldra
