// Maps the system's bare 8-bit file names onto the output folder and saves files there.
#include "publish/OutputFolder.h"

#include "platform/CodePage.h"
#include "platform/Failure.h"
#include "platform/RegionalSettings.h"
#include "platform/TextFile.h"
#include "publish/PageBuffer.h"

namespace veldra {

namespace {

// A name is kept inside the folder: no separators, no control characters, not "." or "..".
bool IsSafeBareName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name) {
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

} // namespace

std::filesystem::path OutputFolder::PathOf(std::string_view name) const {
    if (!IsSafeBareName(name)) throw Failure("Cannot create file " + std::string(name));
    const std::string utf8 = ToUtf8(name, Regional().codePage);
    const std::u8string u8(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size());
    return folder_ / std::filesystem::path(u8);
}

PreparedFile OutputFolder::Prepare(const PageBuffer& page, std::string_view name) const {
    return PreparedFile::Write(PathOf(name), page.Pieces(), name);
}

PreparedFile OutputFolder::Prepare(const std::vector<std::string>& lines, std::string_view name) const {
    return PreparedFile::Write(PathOf(name), {JoinLines(lines)}, name);
}

} // namespace veldra
