// File names held as 8-bit texts (table names, the command line's arguments): UTF-8 on Windows, whose
// file names are wide, and the file system's own bytes elsewhere. Never through the ANSI code page,
// which cannot name every file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace veldra {

inline std::filesystem::path PathOfName(std::string_view name) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(name.data()), name.size()));
}

inline std::string NameOfPath(const std::filesystem::path& path) {
    const std::u8string name = path.u8string();
    return std::string(reinterpret_cast<const char*>(name.data()), name.size());
}

} // namespace veldra
