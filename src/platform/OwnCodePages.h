// DOS code pages that dBase language drivers name but that common converters lack: tables of our own,
// written from the published code page charts. Plain data, the same on every platform.
#pragma once

#include <array>

namespace veldra {

// The characters (Unicode code points) of the bytes 0x80 to 0xFF; bytes below 0x80 are ASCII.
using HighHalf = std::array<char16_t, 128>;

// The table of a code page we convert ourselves; null when it is none of them.
const HighHalf* OwnCodePage(int codePage);

// The code page's common name ("Mazovia", "Kamenicky"); null when it is none of ours.
const char* OwnCodePageName(int codePage);

} // namespace veldra
