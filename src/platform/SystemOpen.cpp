// Opening a file with its program: ShellExecuteW on Windows.
#include "platform/SystemOpen.h"

#ifdef _WIN32
#include "platform/windows/WindowsText.h"
#include <shellapi.h>
#endif

namespace veldra {

bool OpenWithSystem([[maybe_unused]] const std::filesystem::path& file) {
#ifdef _WIN32
    const HINSTANCE result = ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32; // 32 and below are its failures
#else
    return false;
#endif
}

} // namespace veldra
