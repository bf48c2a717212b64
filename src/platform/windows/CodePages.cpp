// Code pages through Windows' own conversions (MultiByteToWideChar, WideCharToMultiByte).
#include <charconv>
#include <string>

#include "platform/CharacterSet.h"
#include "platform/CodePage.h"
#include "platform/System.h"
#include "platform/windows/WindowsText.h"

namespace veldra {

namespace {

// WideCharToMultiByte takes no flags and no default character for these.
bool TakesNoFlags(int codePage) {
    return codePage == kUtf8CodePage || codePage == 65000 || codePage == 54936 || codePage == 42 ||
           (codePage >= 50220 && codePage <= 50229) || (codePage >= 57002 && codePage <= 57011);
}

// The units of one piece of text in a code page; false when its bytes stand for no character.
bool DecodeStrictly(UINT codePage, std::string_view in, std::u16string& out) {
    if (in.empty()) return true;
    const int size = static_cast<int>(in.size());
    const int length = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in.data(), size, nullptr, 0);
    // Only bytes that stand for no character mean that; any other failure is one.
    if (length <= 0 && GetLastError() == ERROR_NO_UNICODE_TRANSLATION) return false;
    if (length <= 0)
        system::FailSystemCall("Cannot convert a text from code page " + std::to_string(codePage));
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(length));
    if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in.data(), size,
                            reinterpret_cast<wchar_t*>(&out[at]), length) != length)
        system::FailSystemCall("Cannot convert a text from code page " + std::to_string(codePage));
    return true;
}

} // namespace

// The console's character set is "CP<n>"; the locale names of other systems are left in UTF-8 here.
std::string Utf8ToCharset(std::string_view utf8, std::string_view charset) {
    if (charset.size() < 3 || (charset[0] != 'C' && charset[0] != 'c') ||
        (charset[1] != 'P' && charset[1] != 'p'))
        return std::string(utf8);
    int codePage = 0;
    const auto [end, error] = std::from_chars(charset.data() + 2, charset.data() + charset.size(), codePage);
    if (error != std::errc() || end != charset.data() + charset.size() || !system::HasCodePage(codePage))
        return std::string(utf8);
    return FromUtf8(utf8, codePage);
}

namespace system {

bool HasCodePage(int codePage) {
    // Below 37 are the pseudo code pages (the system's own, the console's, ...); 65000 is UTF-7.
    return codePage >= 37 && codePage != 65000 && IsValidCodePage(static_cast<UINT>(codePage));
}

struct CodePageCodec::State {
    UINT codePage = 0;
    bool singleByte = false;
};

CodePageCodec::CodePageCodec(int codePage) : state_(std::make_unique<State>()) {
    state_->codePage = static_cast<UINT>(codePage);
    CPINFO info{};
    // Unknown, the width would be taken for more than one byte, and every text split so.
    if (!GetCPInfo(state_->codePage, &info))
        FailSystemCall("Cannot read code page " + std::to_string(codePage));
    state_->singleByte = info.MaxCharSize == 1;
}

CodePageCodec::~CodePageCodec() = default;

bool CodePageCodec::SingleByte() const {
    return state_->singleByte;
}

std::optional<char32_t> CodePageCodec::Decode(unsigned char byte) const {
    const char in = static_cast<char>(byte);
    std::u16string units;
    if (!DecodeStrictly(state_->codePage, std::string_view(&in, 1), units) || units.size() != 1 ||
        units[0] == 0xFFFD)
        return std::nullopt;
    return units[0];
}

std::string CodePageCodec::Encode(char32_t c) const {
    wchar_t units[2];
    int length = 1;
    if (c >= 0x10000) {
        units[0] = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
        units[1] = static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        length = 2;
    } else {
        units[0] = static_cast<wchar_t>(c);
    }
    char out[8];
    BOOL usedDefault = FALSE;
    const int codePage = static_cast<int>(state_->codePage);
    const bool plain = TakesNoFlags(codePage);
    const int written = WideCharToMultiByte(state_->codePage, plain ? 0 : WC_NO_BEST_FIT_CHARS, units, length,
                                            out, sizeof out, nullptr, plain ? nullptr : &usedDefault);
    // A character the code page does not have comes back as its default character (told by
    // usedDefault), so a failure is one; code pages that take no flags fail for such a character.
    if (written <= 0 && !plain)
        FailSystemCall("Cannot convert a text to code page " + std::to_string(codePage));
    if (written <= 0 || usedDefault) return {};
    return std::string(out, static_cast<std::size_t>(written));
}

bool CodePageCodec::ToUtf16(std::string_view in, std::u16string& out) const {
    out.clear();
    if (DecodeStrictly(state_->codePage, in, out)) return true;
    // Some bytes stand for no character: the text is decoded a character at a time, each such one a "?".
    out.clear();
    const int codePage = static_cast<int>(state_->codePage);
    for (std::size_t at = 0; at < in.size();) {
        std::size_t length = CharacterLength(in, at, codePage);
        if (!DecodeStrictly(state_->codePage, in.substr(at, length), out)) {
            out += u'?';
            // In UTF-8 the "?" stands for the bytes up to the next one that may begin a character.
            if (codePage == kUtf8CodePage) {
                const std::size_t most = length;
                length = 1;
                while (length < most && (static_cast<unsigned char>(in[at + length]) & 0xC0) == 0x80)
                    ++length;
            }
        }
        at += length;
    }
    return true;
}

bool CodePageCodec::FromUtf16(std::u16string_view in, std::string& out) const {
    out.clear();
    if (in.empty()) return true;
    const auto* units = reinterpret_cast<const wchar_t*>(in.data());
    const int size = static_cast<int>(in.size());
    const int codePage = static_cast<int>(state_->codePage);
    const bool plain = TakesNoFlags(codePage);
    const DWORD flags = plain ? 0 : WC_NO_BEST_FIT_CHARS;
    const char* questionMark = plain ? nullptr : "?";
    const int length =
        WideCharToMultiByte(state_->codePage, flags, units, size, nullptr, 0, questionMark, nullptr);
    if (length <= 0) return false;
    out.resize(static_cast<std::size_t>(length));
    return WideCharToMultiByte(state_->codePage, flags, units, size, out.data(), length, questionMark,
                               nullptr) == length;
}

std::u16string Utf16Of(std::string_view utf8) {
    const std::wstring wide = WideOf(utf8);
    return std::u16string(wide.begin(), wide.end());
}

} // namespace system

} // namespace veldra
