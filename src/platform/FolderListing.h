// The names in a folder, listed so that a lack of memory is a failure like any other: the standard
// library's folder iterators make each entry inside code that may not throw, so there it would end the
// program.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

namespace veldra {

// The paths of the folder's entries (not "." and ".."), in the system's order; none when the folder
// cannot be listed. Throws std::bad_alloc when memory runs out.
std::vector<std::filesystem::path> FolderEntries(const std::filesystem::path& folder);
// Only those whose name (UTF-8) keep takes: a big folder's other entries cost no path.
std::vector<std::filesystem::path> FolderEntries(const std::filesystem::path& folder,
                                                 const std::function<bool(std::string_view name)>& keep);

} // namespace veldra
