// The folder the pages and text files are written into, and the mapping of our 8-bit file names onto it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/TextFile.h"

namespace veldra {

class PageBuffer;

class OutputFolder {
public:
    explicit OutputFolder(std::filesystem::path folder = ".") : folder_(std::move(folder)) {}

    // A bare name in the system code page, stored under the file system's encoding. A name that
    // would leave the folder ("/", "\", a control character, "." or "..") fails with
    // "Cannot create file <name>".
    std::filesystem::path PathOf(std::string_view name) const;

    // Writes a page, or lines in the text file form, without putting the file in its place yet (see
    // PreparedFile).
    PreparedFile Prepare(const PageBuffer& page, std::string_view name) const;
    PreparedFile Prepare(const std::vector<std::string>& lines, std::string_view name) const;
    PreparedFile PrepareBytes(std::string_view bytes, std::string_view name) const;

    const std::filesystem::path& Folder() const { return folder_; }

    // With sync, each file's data is on the disk before the file is put in place (see SyncFolder too).
    void SetSync(bool sync) { sync_ = sync; }
    bool Sync() const { return sync_; }
    // The earlier files that the run replaced removed, and with sync the names put in place on the disk.
    void SyncFolder() const;
    // Removes what killed earlier runs left (see RemoveLeftoverTemporaries).
    void RemoveLeftovers() const { RemoveLeftoverTemporaries(folder_); }

private:
    std::filesystem::path folder_;
    bool sync_ = false;
};

} // namespace veldra
