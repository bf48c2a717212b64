// The Windows code pages as character sets, from their published definitions.
#include "platform/CharacterSet.h"

#include <algorithm>

#include "platform/CodePage.h"

namespace veldra {

std::string BrowserCharsetName(int codePage) {
    switch (codePage) {
    case 932:
        return "shift_jis";
    case 936:
        return "gbk";
    case 949:
        return "euc-kr"; // browsers read it as Windows' Unified Hangul Code
    case 950:
        return "big5";
    case kUtf8CodePage:
        return "utf-8";
    default:
        return "windows-" + std::to_string(codePage);
    }
}

bool IsDoubleByte(int codePage) {
    return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
}

bool IsLeadByte(int codePage, unsigned char byte) {
    switch (codePage) {
    case 932:
        return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case 936:
    case 949:
    case 950:
        return byte >= 0x81 && byte <= 0xFE;
    default:
        return false;
    }
}

std::size_t CharacterLength(std::string_view text, std::size_t at, int codePage) {
    const auto byte = static_cast<unsigned char>(text[at]);
    std::size_t length = 1;
    if (codePage == kUtf8CodePage) {
        if (byte >= 0xF0)
            length = 4;
        else if (byte >= 0xE0)
            length = 3;
        else if (byte >= 0xC0)
            length = 2;
    } else if (IsLeadByte(codePage, byte)) {
        length = 2;
    }
    return std::min(length, text.size() - at);
}

std::size_t CharacterCount(std::string_view text, int codePage) {
    if (!IsDoubleByte(codePage) && codePage != kUtf8CodePage) return text.size();
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); at += CharacterLength(text, at, codePage)) ++count;
    return count;
}

} // namespace veldra
