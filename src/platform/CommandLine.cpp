// The program's arguments, wide on Windows.
#include "platform/CommandLine.h"

#ifdef _WIN32
#include "platform/windows/WindowsText.h"
#include <shellapi.h>
#endif

namespace veldra {

// Copies the arguments into strings the object owns, then lays an argv-style array of pointers
// over them.
CommandLine::CommandLine(int argc, char** argv) {
#ifdef _WIN32
    int count = 0;
    if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i) texts_.push_back(system::Utf8OfWide(wide[i]));
        LocalFree(wide);
    }
    if (texts_.empty()) texts_.assign(argv, argv + argc);
#else
    texts_.assign(argv, argv + argc);
#endif
    // Pointers are taken only once texts_ is complete: growing it later could move the strings and
    // leave them dangling.
    for (std::string& text : texts_) values_.push_back(text.data());
    values_.push_back(nullptr);
}

} // namespace veldra
