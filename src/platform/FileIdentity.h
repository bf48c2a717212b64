// What tells one state of a file from another without reading it: its size, its last write and the file
// itself (device and inode), for runs that leave unchanged files alone and for following a table.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace veldra {

struct FileIdentity {
    std::uint64_t size = 0;
    std::int64_t modified = 0; // the last write, in nanoseconds since the system's epoch
    std::uint64_t device = 0;  // 0 where the system does not tell
    std::uint64_t inode = 0;
    bool writable = false; // its owner may write it, as a save that replaces it requires

    bool operator==(const FileIdentity& other) const {
        return size == other.size && modified == other.modified && device == other.device &&
               inode == other.inode;
    }
};

// The regular file a name stands for, its symbolic links followed; nothing when there is none.
std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path);

} // namespace veldra
