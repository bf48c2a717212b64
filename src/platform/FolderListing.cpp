// Listing a folder: readdir on POSIX systems, the standard library's iterator on Windows.
#include "platform/FolderListing.h"

#include "platform/FileName.h"

#ifndef _WIN32
#include <cstring>
#include <dirent.h>
#include <memory>
#endif

namespace veldra {

std::vector<std::filesystem::path> FolderEntries(const std::filesystem::path& folder) {
    return FolderEntries(folder, [](std::string_view) { return true; });
}

std::vector<std::filesystem::path> FolderEntries(const std::filesystem::path& folder,
                                                 const std::function<bool(std::string_view name)>& keep) {
    std::vector<std::filesystem::path> entries;
#ifndef _WIN32
    struct CloseFolder {
        void operator()(DIR* listing) const { closedir(listing); }
    };
    const std::unique_ptr<DIR, CloseFolder> listing(opendir(folder.c_str()));
    if (!listing) return entries;
    while (const dirent* entry = readdir(listing.get())) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        if (keep(entry->d_name)) entries.push_back(folder / entry->d_name);
    }
#else
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (keep(NameOfPath(it->path().filename()))) entries.push_back(it->path());
#endif
    return entries;
}

} // namespace veldra
