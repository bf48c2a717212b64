// Maps the system's bare 8-bit file names onto the output folder and saves files there.
#include "publish/OutputFolder.h"

#include "platform/CodePage.h"
#include "platform/Failure.h"
#include "platform/FileName.h"
#include "platform/RegionalSettings.h"
#include "platform/TextFile.h"
#include "publish/PageBuffer.h"

namespace veldra {

namespace {

// A name is kept inside the folder: no separators, no control characters, not "." or "..". It is
// looked at as the file system's UTF-8, whose bytes below 0x80 are characters of their own: in a
// double-byte code page a "\" may be the second byte of a character, and then it is no separator.
bool IsSafeBareName(std::string_view utf8) {
    if (utf8.empty() || utf8 == "." || utf8 == "..") return false;
    for (unsigned char c : utf8) {
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

} // namespace

std::filesystem::path OutputFolder::PathOf(std::string_view name) const {
    const std::string utf8 = ToUtf8(name, Regional().codePage);
    if (!IsSafeBareName(utf8)) throw Failure("Cannot create file " + std::string(name));
    return folder_ / PathOfName(utf8);
}

PreparedFile OutputFolder::Prepare(const PageBuffer& page, std::string_view name) const {
    return PreparedFile::Write(PathOf(name), page.Pieces(), name, sync_);
}

PreparedFile OutputFolder::Prepare(const std::vector<std::string>& lines, std::string_view name) const {
    return PreparedFile::Write(PathOf(name), {JoinLines(lines)}, name, sync_);
}

PreparedFile OutputFolder::PrepareBytes(std::string_view bytes, std::string_view name) const {
    return PreparedFile::Write(PathOf(name), {bytes}, name, sync_);
}

void OutputFolder::SyncFolder() const {
    AwaitRemovals(); // the files a run replaced are gone when it ends
    if (sync_) veldra::SyncFolder(folder_);
}

} // namespace veldra
