// The number, date and time forms and the readings of text as numbers, in the regional settings in force.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veldra {

// General number form: 15 significant digits, plain notation for exponents -3..15, else d.dddEx.
std::string GeneralNumberForm(double value);
// Price form: two decimals, thousands grouping, at most 12 significant digits, exponent form beyond.
std::string PriceForm(double value);

// Whole-number reading of a text (blanks, sign, decimal digits or hex after "$", "x", "0x"), 32 bits.
// Throws Failure "'<text>' is not a valid integer value".
std::int32_t ReadInteger(std::string_view text);
// The same reading for 64 bits, hex only after "$" or "0x"; nothing when the text is no whole number.
std::optional<std::int64_t> ReadInt64(std::string_view text);
// A number with the regional decimal separator, optional exponent, leading and trailing blanks.
// Throws Failure "'<text>' is not a valid floating point value".
double ReadFloat(std::string_view text);

// Rounds half to even, as the integer reading of numbers with a fraction does.
std::int32_t RoundHalfEven(double value);

struct DateTimeParts {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
};

std::string FormatShortDate(int year, int month, int day);
std::string FormatLongTime(int hour, int minute, int second);
// The date; unless the time is exactly 00:00:00, a blank and the time.
std::string FormatDateTime(const DateTimeParts& when);

// How the texts that fill rows go into a page: as they are, byte for byte (the default), or for a page
// on the public web, with "<", ">", "&" and '"' as the entities "&lt;", "&gt;", "&amp;" and "&quot;",
// and a place inside a link target (a double-quoted HREF or SRC value) with the characters a URL path
// does not take as they are written as %XX, so the link still names the file of that name.
enum class RowTexts { AsTheyAre, ForHtml };

// A row format: each "%s" or "%S" is a place that takes the next text, whole, or nothing once the texts
// have run out; other characters are copied. Split at its places once, for rows filled once per record.
class RowFormat {
public:
    explicit RowFormat(std::string_view format);

    // The bytes of a filled row: the format's without its places, and the texts' in that form.
    std::size_t FilledSize(std::initializer_list<std::string_view> texts,
                           RowTexts form = RowTexts::AsTheyAre) const;
    // Writes the filled row at out, which has room for FilledSize bytes; returns the end of what it wrote.
    char* Fill(char* out, std::initializer_list<std::string_view> texts,
               RowTexts form = RowTexts::AsTheyAre) const;

private:
    std::string literals_;          // the format's characters outside its places
    std::vector<std::size_t> ends_; // where each run of them ends in literals_: one run more than places
    std::vector<bool> inLink_;      // of each place: whether it stands inside a link target
};

std::string FillRow(std::string_view format, std::initializer_list<std::string_view> texts,
                    RowTexts form = RowTexts::AsTheyAre);

} // namespace veldra
