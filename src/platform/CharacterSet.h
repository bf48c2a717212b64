// What the Windows code pages are as character sets: the name browsers know each by, and which bytes
// begin a two-byte character. Facts of the code pages alone, the same on every platform.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace veldra {

// The name of a code page in a page's charset declaration: "windows-1252", "shift_jis", "gbk",
// "euc-kr", "big5", "utf-8"; "windows-<n>" for the other Windows code pages.
std::string BrowserCharsetName(int codePage);

// Whether a code page writes some characters in two bytes (932, 936, 949, 950).
bool IsDoubleByte(int codePage);
// Whether a byte begins a two-byte character of a double-byte code page; never for an ASCII byte, so
// a byte below 0x80 that follows a lead byte is its second byte, not a character of its own.
bool IsLeadByte(int codePage, unsigned char byte);
// The length in bytes of the character that begins at text[at]: 2 for a lead byte with a byte after it,
// UTF-8's own lengths in code page 65001 (cut short at the text's end), else 1.
std::size_t CharacterLength(std::string_view text, std::size_t at, int codePage);
std::size_t CharacterCount(std::string_view text, int codePage);

} // namespace veldra
