// Code-page conversion between 8-bit texts: table code pages, the system code page and UTF-8.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

namespace veldra {

inline constexpr int kUtf8CodePage = 65001;

// Whether a program assigned the dBase language driver id (0, "no conversion", included).
bool IsKnownLanguageDriver(unsigned char languageDriverId);

// The code page a dBase language driver id stands for; 0 when the id means "no conversion".
// Throws Failure for an id we do not know, or one whose code page the system cannot convert.
int CodePageOfLanguageDriver(unsigned char languageDriverId);

// A code page named as in a .cpg file ("CP850", "1252", "ANSI 1251", "UTF-8", "windows-1250").
// Throws Failure when the name is not a code page we can convert.
int CodePageByName(std::string_view name);

// Converts texts from one code page to another; a character the target lacks becomes "?".
// Single-byte pairs use a 256-entry table, so converting costs no call of the system's
// converters per text.
class CodePageConverter {
public:
    CodePageConverter();                                 // the identity
    CodePageConverter(int fromCodePage, int toCodePage); // 0 on either side: identity
    ~CodePageConverter();
    CodePageConverter(CodePageConverter&&) noexcept;
    CodePageConverter& operator=(CodePageConverter&&) noexcept;

    bool IsIdentity() const { return identity_; }
    // Replaces out with the converted text.
    void Convert(std::string_view in, std::string& out) const;
    std::string Convert(std::string_view in) const;

private:
    struct Generic;
    bool identity_ = true;
    bool singleByte_ = false;
    // Between a single-byte code page and UTF-8: ASCII bytes are the same on both sides.
    bool asciiAsIs_ = false;
    std::array<char, 256> table_{};
    std::unique_ptr<Generic> generic_;
};

// Between the system code page (or any code page) and UTF-8, for the window, the console and file names.
std::string ToUtf8(std::string_view text, int codePage);
std::string FromUtf8(std::string_view utf8, int codePage);

// UTF-8 text in a character set named as a locale name names it after its dot ("UTF-8", "ISO-8859-1",
// "eucJP", "SJIS", "KOI8-R"), or as Windows names a console's code page ("CP850"), converted by the
// system's converters, not by the C library's locales; a character the set lacks becomes "?". A name
// the system does not know leaves the text in UTF-8.
std::string Utf8ToCharset(std::string_view utf8, std::string_view charset);

} // namespace veldra
