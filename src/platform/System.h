// The system's own services behind the platform layer: ICU on every system but Windows (src/platform/icu),
// Windows' national language support there (src/platform/windows). The build compiles one of the two
// folders; the rest of the layer, and everything above it, is the same on every system.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/RegionalSettings.h"
#include "platform/TextRoutines.h"

namespace veldra::system {

// ---------------------------------------------------------------------------------------------------
// Locale names

// A POSIX locale name without its character set, "-" read as "_", and the script its modifier names:
// "sr_RS.UTF-8@latin" -> {"sr_RS", "Latn"}. The name is empty for "C", "POSIX" and "".
struct LocaleName {
    std::string name;
    std::string script;
};
LocaleName ParseLocaleName(std::string_view localeName);

// ---------------------------------------------------------------------------------------------------
// Code pages

// Whether the system converts a code page (the tables of our own aside).
bool HasCodePage(int codePage);

// One code page's conversion to and from UTF-16. Not to be used by two threads at once.
class CodePageCodec {
public:
    explicit CodePageCodec(int codePage); // a code page HasCodePage accepts
    ~CodePageCodec();
    CodePageCodec(const CodePageCodec&) = delete;
    CodePageCodec& operator=(const CodePageCodec&) = delete;

    bool SingleByte() const;
    // The one character a byte stands for; nothing when it stands for none.
    std::optional<char32_t> Decode(unsigned char byte) const;
    // The bytes of one character; empty when the code page lacks it.
    std::string Encode(char32_t c) const;
    // A whole text; bytes that stand for no character become "?", and so do characters the code page
    // lacks. False when the system fails otherwise.
    bool ToUtf16(std::string_view in, std::u16string& out) const;
    bool FromUtf16(std::u16string_view in, std::string& out) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// UTF-8 to UTF-16; a byte that begins no character becomes U+FFFD.
std::u16string Utf16Of(std::string_view utf8);

// ---------------------------------------------------------------------------------------------------
// Collation

// What names the system's services and their version: the list order and the text forms may change with
// it, so what was composed under another is composed again.
std::string ServicesVersion();

// The locale's comparison of texts, case ignored and accents counted, without a tie-break by the bytes.
class Collator {
public:
    explicit Collator(const std::string& localeId); // throws Failure when the system has none
    ~Collator();
    Collator(const Collator&) = delete;
    Collator& operator=(const Collator&) = delete;

    int Compare(std::u16string_view a, std::u16string_view b) const; // <0, 0 or >0
    // A key whose byte order is the order of Compare, ending in its only 0 byte.
    std::string SortKey(std::u16string_view text) const;
    // The first bytes, at most count, of a key whose byte order is that order; 0 when it cannot be made.
    std::size_t PartialKey(std::u16string_view text, unsigned char* out, std::size_t count) const;
    // Each ASCII character's place in the order (1 and up, equal for characters taken as equal, 0 for
    // those passed over), when comparing texts of ASCII alone is comparing their characters' places one
    // by one; nothing when the order joins or weighs ASCII characters otherwise.
    std::optional<std::array<std::uint8_t, 128>> AsciiPlaces() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// ---------------------------------------------------------------------------------------------------
// Dates

// A locale's month and weekday names, in UTF-8.
struct DateNames {
    std::array<std::string, 12> monthShort, monthLong, standaloneShort, standaloneLong;
    std::array<std::string, 7> weekdayShort, weekdayLong; // Sunday first
};
DateNames DateNamesOf(const std::string& localeId);

// A date and time pattern with fields the layer does not format itself, formatted by the system.
class DateForm {
public:
    virtual ~DateForm() = default;
    virtual std::string Format(const DateTimeParts& when) const = 0; // UTF-8
};
// Null when the system formats no such pattern either.
std::unique_ptr<DateForm> DateFormOf(const std::string& utf8Pattern, const std::string& localeId);

// ---------------------------------------------------------------------------------------------------
// Memory

// The system's services may be served from a reserve of memory when the C library has none left (some
// do not survive a failed allocation); what they made from it is right. Throws std::bad_alloc when the
// reserve was drawn on since the last call, so that a run stops at its next check, as for any other
// lack of memory, before the reserve runs out too. Where the services need no reserve, never throws.
void ThrowIfReserveDrawn();

} // namespace veldra::system
