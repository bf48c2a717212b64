// Opening a file with the program the system has for its type, where the platform layer does it itself.
#pragma once

#include <filesystem>

namespace veldra {

// Windows opens it as Explorer would (ShellExecuteW); on other systems the window's toolkit does.
#ifdef _WIN32
inline constexpr bool kSystemOpensFiles = true;
#else
inline constexpr bool kSystemOpensFiles = false;
#endif

// False when the file could not be opened, or when kSystemOpensFiles is false.
bool OpenWithSystem(const std::filesystem::path& file);

} // namespace veldra
