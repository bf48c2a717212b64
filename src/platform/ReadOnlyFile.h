// A file opened once for reading, so that what is looked at (its kind, its size) and what is read are
// the same file, whatever becomes of its name meanwhile; read at any offset, by threads side by side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace veldra {

class ReadOnlyFile {
public:
    ReadOnlyFile() = default;
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // Opens without waiting (a FIFO nobody writes is opened at once); false with the system's reason
    // why when it cannot be opened.
    bool Open(const std::filesystem::path& path, std::string& why);

    // What was opened when it is no regular file ("a folder", "a FIFO", "a device", ...); nothing for
    // a regular file, or when it cannot be told (reading it then tells why).
    std::optional<std::string> NotRegularKind() const;

    // Its size now; nothing when the system cannot tell it.
    std::optional<std::uint64_t> Size() const;

    // Reads up to count bytes at offset into out; how many, fewer only where the file ends; nothing
    // when the system fails the read.
    std::optional<std::size_t> ReadAt(std::uint64_t offset, char* out, std::size_t count) const;

private:
    int descriptor_ = -1;
};

// What a path stands for when it is no regular file, its symbolic links followed: looked at before it
// is opened, as opening a device may do something; nothing for a regular file, or for one that cannot
// be looked at (opening it then tells why).
std::optional<std::string> NotRegularFileKind(const std::filesystem::path& path);

} // namespace veldra
