// Number, date and time forms and the readings of text as numbers, in the regional settings in force.
#include "platform/TextRoutines.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/CharacterSet.h"
#include "platform/CodePage.h"
#include "platform/Failure.h"
#include "platform/Portable.h"
#include "platform/RegionalSettings.h"
#include "platform/System.h"
#include "platform/ThreadCache.h"

namespace veldra {

namespace {

// ---------------------------------------------------------------------------------------------------
// Decimal digits of a double

// The magnitude's first 18 significant digits and its decimal exponent e, the value being 0.d1d2... * 10^e.
struct DecimalExpansion {
    // Characters '0' to '9', not digit values; readers subtract '0' where they need the number.
    std::array<char, 18> digits{};
    // Counts from the 0.d1d2... form: 1234.5 is 0.12345 * 10^4, so 4; 0.05 is 0.5 * 10^-1, so -1.
    int exponent = 0;
};

// The magnitude must be finite and not negative: the digits are picked from fixed places in the
// buffer, and a minus sign or "inf" would shift them. Callers pass std::fabs of a value they have
// found finite. 123.456 gives the digits 123456 and so on, and the exponent 3.
DecimalExpansion ExpandDecimal(double magnitude) {
    // to_chars writes d.ddddddddddddddddde[+-]x whatever the C locale says.
    char buffer[48];
    // Precision 17 means one digit before the point and 17 after it, the 18 kept here. The longest
    // result, with a three-digit exponent, takes 24 characters.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific, 17);
    DecimalExpansion expansion;
    expansion.digits[0] = buffer[0];
    // Index i + 1 steps over the point at buffer[1].
    for (int i = 1; i < 18; ++i) expansion.digits[static_cast<std::size_t>(i)] = buffer[i + 1];
    const char* e = buffer + 19; // 'e'
    int exponent = 0;
    // from_chars takes a minus but not a plus, so a plus is stepped over first.
    std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), result.ptr, exponent);
    // to_chars counts from d.ddd, the expansion from 0.dddd, which is one power of ten more.
    expansion.exponent = exponent + 1;
    return expansion;
}

// The first count digits, rounded half up on the next one; a carry past the first digit gives the
// digit 1 followed by zeros and raises the exponent by one.
std::string RoundDigits(const DecimalExpansion& expansion, int count, int& exponent) {
    exponent = expansion.exponent;
    // A negative count keeps nothing, and the next digit is not looked at; a count of 0 goes on
    // and may still round up to a single 1.
    if (count < 0) return {};
    std::string kept(expansion.digits.data(), static_cast<std::size_t>(std::min(count, 18)));
    while (static_cast<int>(kept.size()) < count) kept += '0';
    // This one digit decides the rounding. Past the 18 digits at hand there is nothing to round
    // on, so '0' stands in.
    const char next = count < 18 ? expansion.digits[static_cast<std::size_t>(count)] : '0';
    if (next < '5') return kept;
    // The carry runs leftwards through nines: 1299 rounded up becomes 1300, the nines turning to
    // zeros and the 2 to 3.
    int i = count - 1;
    while (i >= 0 && kept[static_cast<std::size_t>(i)] == '9') kept[static_cast<std::size_t>(i--)] = '0';
    if (i >= 0) {
        ++kept[static_cast<std::size_t>(i)];
    } else {
        // All digits were nines: 999 turned to 000, gets a 1 in front and loses its last zero,
        // giving 100 with the exponent one higher. With a count of 0 there is no zero to drop and
        // the result is "1".
        kept.insert(kept.begin(), '1');
        if (count > 0) kept.pop_back();
        ++exponent;
    }
    return kept;
}

// Called only for values that are not finite. NaN is tested first, since it compares false with 0
// and would otherwise come out as "INF".
std::string SpecialValueForm(double value) {
    if (std::isnan(value)) return "NAN";
    return value < 0 ? "-INF" : "INF";
}

// d1[,d2...dn]E(e-1): the exponent form shared by the general number form and the price form.
void AppendExponentForm(std::string& out, std::string_view digits, int exponent,
                        const std::string& separator) {
    // The digits must not be empty. A single digit gets no separator, so 1e20, whose exponent here
    // is 21, becomes "1E20"; 1.5e-7, with exponent -6, becomes "1", the separator, then "5E-7".
    out += digits[0];
    if (digits.size() > 1) {
        out += separator;
        out.append(digits.substr(1));
    }
    out += 'E';
    out += std::to_string(exponent - 1);
}

// ---------------------------------------------------------------------------------------------------
// Date and time patterns, compiled once per settings

enum class Field {
    // Also Compile's mark for a letter run it has no field for; such a pattern goes to the system.
    Literal,
    Day,
    Month,
    MonthShort,
    MonthLong,
    // The standalone names come from the pattern letter L, the others from M; some languages
    // inflect a month name that stands beside a day.
    StandaloneShort,
    StandaloneLong,
    Year,
    TwoDigitYear,
    Weekday,
    WeekdayLong,
    // The four hour fields differ in range: Hour12 gives 1 to 12, Hour23 gives 0 to 23, Hour11
    // gives 0 to 11 and Hour24 gives 1 to 24.
    Hour12,
    Hour23,
    Hour11,
    Hour24,
    Minute,
    Second,
    AmPm
};

// One piece of a compiled pattern. The width is the length of the letter run and serves as the
// least number of digits of a numeric field; names and literals ignore it.
struct Token {
    Field field = Field::Literal;
    int width = 0;
    std::string literal; // in the system code page
};

// Holds either tokens or a system form: Compile empties the tokens when it asks for the system
// form, and AppendFormatted looks at the system form first.
struct CompiledPattern {
    std::vector<Token> tokens;
    // Patterns with fields we do not format ourselves are handed to the system at every call.
    std::unique_ptr<system::DateForm> systemForm;
};

// Everything formatting needs from the settings, already converted to the system code page, so
// that a date or time is mostly a matter of appending bytes.
struct CompiledForms {
    // The value of RegionalGeneration() these forms were built for; Forms() rebuilds them when the
    // two differ.
    std::uint64_t generation = 0;
    CompiledPattern date;
    CompiledPattern time;
    // January is at index 0, so a month number is lowered by one before use (see AppendName).
    std::array<std::string, 12> monthShort, monthLong, standaloneShort, standaloneLong;
    std::array<std::string, 7> weekdayShort, weekdayLong; // Sunday first
    std::string am, pm;
    int codePage = 1252;
};

template <std::size_t N>
void FillNames(std::array<std::string, N>& names, const std::array<std::string, N>& utf8, int codePage) {
    // Converted once here, so formatting can append the names as they are.
    for (std::size_t i = 0; i < N; ++i) names[i] = FromUtf8(utf8[i], codePage);
}

// The pattern's letters and quotes are ASCII, so it is read byte by byte; other characters are literal.
CompiledPattern Compile(const std::string& pattern, const CompiledForms& forms, const std::string& localeId) {
    CompiledPattern compiled;
    // A single field without a form here turns this off, and then the whole pattern goes to the
    // system, not just that field.
    bool supported = true;
    std::string literal; // UTF-8
    // Literal text is gathered over neighbouring characters and converted only when a field or the
    // end comes: a UTF-8 character arrives here byte by byte and must be whole before FromUtf8
    // sees it.
    auto flushLiteral = [&] {
        if (literal.empty()) return;
        compiled.tokens.push_back({Field::Literal, 0, FromUtf8(literal, forms.codePage)});
        literal.clear();
    };
    const std::size_t length = pattern.size();
    // "dd.MM.yyyy" becomes Day of width 2, ".", Month of width 2, "." and Year of width 4.
    for (std::size_t i = 0; i < length;) {
        const char c = pattern[i];
        if (c == '\'') {
            if (i + 1 < length && pattern[i + 1] == '\'') { // '' is a quote
                literal += c;
                i += 2;
                continue;
            }
            ++i;
            // Letters inside quotes are plain text. A doubled quote adds one quote and stays
            // inside; a single one ends the run. Without a closing quote the rest of the pattern
            // is literal.
            while (i < length) {
                if (pattern[i] == '\'') {
                    if (i + 1 < length && pattern[i + 1] == '\'') {
                        literal += '\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                literal += pattern[i++];
            }
            continue;
        }
        // The bytes of non-ASCII characters fall in here too, as do blanks and punctuation.
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
            literal += c;
            ++i;
            continue;
        }
        int width = 0;
        // A run of the same letter is one field, and its length chooses the form: "MMMM" is one
        // token, not four.
        while (i + static_cast<std::size_t>(width) < length &&
               pattern[i + static_cast<std::size_t>(width)] == c)
            ++width;
        i += static_cast<std::size_t>(width);
        Field field = Field::Literal;
        switch (c) {
        case 'd':
            field = Field::Day;
            break;
        case 'M':
        case 'L':
            // One or two letters give the month's number, three its short name, four its long one.
            // Longer runs leave the field at Literal and so go to the system.
            if (width <= 2)
                field = Field::Month;
            else if (width == 3)
                field = c == 'M' ? Field::MonthShort : Field::StandaloneShort;
            else if (width == 4)
                field = c == 'M' ? Field::MonthLong : Field::StandaloneLong;
            break;
        case 'y':
            // Only exactly two letters shorten the year. "y" gives the year without padding,
            // "yyyy" pads it to four digits.
            field = width == 2 ? Field::TwoDigitYear : Field::Year;
            break;
        case 'E':
            if (width <= 3)
                field = Field::Weekday;
            else if (width == 4)
                field = Field::WeekdayLong;
            break;
        case 'h':
            field = Field::Hour12;
            break;
        case 'H':
            field = Field::Hour23;
            break;
        case 'K':
            field = Field::Hour11;
            break;
        case 'k':
            field = Field::Hour24;
            break;
        case 'm':
            field = Field::Minute;
            break;
        case 's':
            field = Field::Second;
            break;
        case 'a':
            if (width <= 3) field = Field::AmPm; // the wide forms are the system's
            break;
        default:
            break;
        }
        // Literal is still the starting value, so the letter was not recognised. This break leaves
        // the loop over the pattern, since the rest need not be read.
        if (field == Field::Literal) {
            supported = false;
            break;
        }
        // The text before the field has to become a token first, or it would appear after it.
        flushLiteral();
        compiled.tokens.push_back({field, width, {}});
    }
    flushLiteral();
    if (!supported) {
        // Tokens gathered before the unsupported field are dropped, as the system form covers the
        // pattern from its start.
        compiled.tokens.clear();
        compiled.systemForm = system::DateFormOf(pattern, localeId);
    }
    return compiled;
}

// The system's names of months and weekdays of a locale, loaded once for every thread: loading them
// costs far more than copying them.
system::DateNames SharedDateNames(const std::string& localeId) {
    // The lock is held while the names load, so a second thread asking for the same locale waits
    // for them instead of loading them again.
    static std::mutex mutex;
    static auto* const loaded = new std::map<std::string, system::DateNames>; // used until the end
    std::lock_guard lock(mutex);
    auto found = loaded->find(localeId);
    // The names are fetched before anything is stored: if that throws, the map stays without the
    // locale and the next call tries again.
    if (found == loaded->end()) found = loaded->emplace(localeId, system::DateNamesOf(localeId)).first;
    // The copy is made while the lock is still held.
    return found->second;
}

// The order matters: FillNames and Compile convert to the code page, so that is set first. The
// generation comes last, so that an exception on the way leaves the forms marked as outdated and
// the next Forms() builds them again.
void Rebuild(CompiledForms& forms) {
    const RegionalSettings& settings = Regional();
    forms.codePage = settings.codePage;
    forms.am = settings.amDesignator;
    forms.pm = settings.pmDesignator;
    const system::DateNames names = SharedDateNames(settings.dateLocale);
    FillNames(forms.monthShort, names.monthShort, forms.codePage);
    FillNames(forms.monthLong, names.monthLong, forms.codePage);
    FillNames(forms.standaloneShort, names.standaloneShort, forms.codePage);
    FillNames(forms.standaloneLong, names.standaloneLong, forms.codePage);
    FillNames(forms.weekdayShort, names.weekdayShort, forms.codePage);
    FillNames(forms.weekdayLong, names.weekdayLong, forms.codePage);
    forms.date = Compile(settings.shortDatePattern, forms, settings.dateLocale);
    forms.time = Compile(settings.longTimePattern, forms, settings.dateLocale);
    forms.generation = RegionalGeneration();
}

const CompiledForms& Forms() {
    // One copy per thread, so formatting needs no lock; rebuilt when other settings come into force.
    CompiledForms& forms = ThreadCache<CompiledForms>();
    if (forms.generation != RegionalGeneration()) Rebuild(forms);
    return forms;
}

// The width counts digits only, not the sign: -5 with width 2 gives "-05". A number with more
// digits than the width is written in full.
void AppendNumber(std::string& out, int value, int width) {
    char digits[16];
    // Negated as unsigned, because the lowest int has no positive counterpart: 0 - 2147483648
    // gives 2147483648 here without overflow.
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    int length = 0;
    // The digits come out lowest first and are appended in reverse below. The body runs at least
    // once, so 0 gives "0".
    do {
        digits[length++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0 && length < 16);
    if (value < 0) out += '-';
    for (int pad = length; pad < width; ++pad) out += '0';
    while (length > 0) out += digits[--length];
}

// Day of the week, 0 for Sunday.
int WeekdayOf(int year, int month, int day) {
    // One offset per month, January first, for the days the months before it add, modulo 7.
    static constexpr int kOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count with the year before, so that a leap day comes at the end of the
    // counted year. For 29 February 2024 the sum is 2023 + 505 - 20 + 5 + 3 + 29 = 2545, which
    // leaves 4, a Thursday.
    if (month < 3) --year;
    // A month out of range uses January's offset rather than reading outside the table.
    const int index = (month >= 1 && month <= 12) ? month - 1 : 0;
    const int weekday = (year + year / 4 - year / 100 + year / 400 + kOffsets[index] + day) % 7;
    // The remainder of a negative sum is negative; lifted by 7, the result stays within 0 to 6,
    // which the weekday arrays rely on as an index.
    return weekday < 0 ? weekday + 7 : weekday;
}

void AppendName(std::string& out, const std::array<std::string, 12>& names, int month) {
    // A month outside 1 to 12 adds nothing.
    if (month >= 1 && month <= 12) out += names[static_cast<std::size_t>(month - 1)];
}

// Appends to what out already holds, so FormatDateTime can put the time after the date in one
// string.
void AppendFormatted(std::string& out, const CompiledPattern& pattern, const CompiledForms& forms,
                     const DateTimeParts& when) {
    if (pattern.systemForm) {
        // The system's text is UTF-8 and is converted on each call; the tokens were converted when
        // compiled.
        out += FromUtf8(pattern.systemForm->Format(when), forms.codePage);
        return;
    }
    for (const Token& token : pattern.tokens) {
        switch (token.field) {
        case Field::Literal:
            out += token.literal;
            break;
        case Field::Day:
            AppendNumber(out, when.day, token.width);
            break;
        case Field::Month:
            AppendNumber(out, when.month, token.width);
            break;
        case Field::MonthShort:
            AppendName(out, forms.monthShort, when.month);
            break;
        case Field::MonthLong:
            AppendName(out, forms.monthLong, when.month);
            break;
        case Field::StandaloneShort:
            AppendName(out, forms.standaloneShort, when.month);
            break;
        case Field::StandaloneLong:
            AppendName(out, forms.standaloneLong, when.month);
            break;
        case Field::Year:
            AppendNumber(out, when.year, token.width);
            break;
        case Field::TwoDigitYear:
            // Adding 100 keeps the result from 0 to 99 for negative years too: -5 gives 95. 2005
            // gives "05".
            AppendNumber(out, ((when.year % 100) + 100) % 100, 2);
            break;
        case Field::Weekday:
            out += forms.weekdayShort[static_cast<std::size_t>(WeekdayOf(when.year, when.month, when.day))];
            break;
        case Field::WeekdayLong:
            out += forms.weekdayLong[static_cast<std::size_t>(WeekdayOf(when.year, when.month, when.day))];
            break;
        case Field::Hour12:
            // Hours 0 and 12 both show as 12, and 13 shows as 1.
            AppendNumber(out, when.hour % 12 == 0 ? 12 : when.hour % 12, token.width);
            break;
        case Field::Hour23:
            AppendNumber(out, when.hour, token.width);
            break;
        case Field::Hour11:
            AppendNumber(out, when.hour % 12, token.width);
            break;
        case Field::Hour24:
            // Midnight is hour 24 in this form; the other hours stay as they are.
            AppendNumber(out, when.hour == 0 ? 24 : when.hour, token.width);
            break;
        case Field::Minute:
            AppendNumber(out, when.minute, token.width);
            break;
        case Field::Second:
            AppendNumber(out, when.second, token.width);
            break;
        case Field::AmPm:
            out += when.hour < 12 ? forms.am : forms.pm;
            break;
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Whole-number readings

// Blanks, a sign, then decimal digits or hexadecimal digits after "$", "0x" (and "x" when allowed);
// nothing after the digits. The value must lie within [minimum, maximum].
std::optional<std::int64_t> ReadWhole(std::string_view text, bool allowBareX, std::int64_t minimum,
                                      std::int64_t maximum) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    // One sign at most, and it comes before any hexadecimal prefix: "-$10" is -16.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    unsigned base = 10;
    // "$" and "0x" always mean hexadecimal, a bare "x" only where the caller allows it. A lone "0"
    // has no character after it and stays decimal.
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (allowBareX && i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // No digits are left: an empty text, only blanks, a sign alone or a prefix alone is no number.
    if (i == text.size()) return std::nullopt;
    // The largest magnitude allowed for this sign. The minimum is raised by one before it is
    // negated, as its own negation would overflow: for 32 bits, -(-2147483648 + 1) + 1 is
    // 2147483648.
    const std::uint64_t limit =
        negative ? static_cast<std::uint64_t>(-(minimum + 1)) + 1 : static_cast<std::uint64_t>(maximum);
    std::uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        // Tested before multiplying, so the magnitude never wraps. At the last digit of 2147483648
        // the magnitude is 214748364; with the limit 2147483647 the bound is 214748363, so it is
        // refused, while after a minus the limit is one higher, the bound 214748364, and it
        // passes. "$FFFFFFFF" is likewise too large for 32 bits, not -1.
        if (magnitude > (limit - digit) / base) return std::nullopt;
        magnitude = magnitude * base + digit;
    }
    // The magnitude of the lowest value does not fit a signed integer, so one is taken off before
    // the negation and again after it. Zero is kept apart because 0 - 1 would wrap.
    if (negative) return magnitude == 0 ? 0 : -static_cast<std::int64_t>(magnitude - 1) - 1;
    return static_cast<std::int64_t>(magnitude);
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Whether a number that from_chars found out of range is so close to zero (rather than so large).
bool BelowSmallestDouble(std::string_view integerDigits, std::string_view fractionDigits,
                         const std::string& plain) {
    long exponent = 0;
    if (const std::size_t e = plain.find('e'); e != std::string::npos) {
        const bool negative = plain[e + 1] == '-';
        // from_chars reads no plus, and the minus is already noted, so either sign is stepped
        // over.
        const char* begin = plain.data() + e + 1 + (plain[e + 1] == '+' || negative ? 1 : 0);
        long magnitude = 0;
        // A quarter of the largest long leaves room to add the position below without overflow.
        if (std::from_chars(begin, plain.data() + plain.size(), magnitude).ec != std::errc())
            magnitude = std::numeric_limits<long>::max() / 4; // more digits than a long holds
        exponent = negative ? -magnitude : magnitude;
    }
    // The decimal position of the first significant digit.
    const std::size_t firstInteger = integerDigits.find_first_not_of('0');
    // Counted as in DecimalExpansion: 3 for "123", -1 for "0.05", which has one zero after the
    // point before its first digit.
    long position = 0;
    if (firstInteger != std::string_view::npos) {
        position = static_cast<long>(integerDigits.size() - firstInteger);
    } else {
        const std::size_t firstFraction = fractionDigits.find_first_not_of('0');
        // Zero stays zero whatever its exponent.
        if (firstFraction == std::string_view::npos) return true; // all zeros
        position = -static_cast<long>(firstFraction);
    }
    // The sign is enough, since numbers out of range lie hundreds of powers of ten away from 1:
    // "1e-400" gives 1 - 400, so it is too small, and "1e400" gives 401, so it is too large.
    return position + exponent < 0;
}

} // namespace

// -------------------------------------------------------------------------------------------------------
// Number forms

std::string GeneralNumberForm(double value) {
    // Negative zero equals 0 as well, so it is written without a sign.
    if (value == 0) return "0";
    if (!std::isfinite(value)) return SpecialValueForm(value);
    // The bound also keeps the cast to a 64-bit integer below in range.
    if (std::fabs(value) < 1e15 && value == std::trunc(value)) {
        // A whole number of at most 15 digits is its digits: no rounding, no separator, no exponent.
        char digits[24];
        const auto result = std::to_chars(digits, digits + sizeof digits, static_cast<std::int64_t>(value));
        return std::string(digits, result.ptr);
    }
    int exponent = 0;
    // Fifteen digits hide the noise of binary fractions: 0.1 + 0.2 is held as 0.30000000000000004,
    // rounds to 3 and fourteen zeros, and is left as "3" once the zeros are dropped.
    std::string digits = RoundDigits(ExpandDecimal(std::fabs(value)), 15, exponent);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    const std::string& separator = Regional().decimalSeparator;

    std::string out;
    out.reserve(24);
    if (value < 0) out += '-';
    const int n = static_cast<int>(digits.size());
    // The plain form reaches from 0.0001, whose exponent is -3, to 15 digits before the separator.
    // 0.00001 has exponent -4 and becomes "1E-5"; 1e15 has exponent 16 and becomes "1E15".
    if (exponent >= -3 && exponent <= 15) {
        if (exponent > 0) {
            out.append(digits, 0, static_cast<std::size_t>(std::min(n, exponent)));
            // Zeros dropped above may belong to the whole part, as when a fraction rounds up to a
            // whole number ending in zeros; they are put back here.
            for (int i = n; i < exponent; ++i) out += '0';
            if (n > exponent) {
                out += separator;
                out.append(digits, static_cast<std::size_t>(exponent), std::string::npos);
            }
        } else {
            out += '0';
            out += separator;
            // The zeros between the separator and the first digit: three for 0.0001.
            out.append(static_cast<std::size_t>(-exponent), '0');
            out += digits;
        }
    } else {
        AppendExponentForm(out, digits, exponent, separator);
    }
    return out;
}

std::string PriceForm(double value) {
    if (!std::isfinite(value)) return SpecialValueForm(value);
    const RegionalSettings& settings = Regional();
    const DecimalExpansion expansion = ExpandDecimal(std::fabs(value));

    // Cut after the second decimal, or after the 12th significant digit when that comes first; the
    // kept digits make a whole number of units of 10^scale.
    const int kept = value == 0 ? -1 : std::min(12, expansion.exponent + 2);
    // 1234.5 has exponent 4, so six digits are kept: the units are 123450 and the scale is -2,
    // giving 1234 and "50".
    std::int64_t units = 0;
    int scale = -2;
    // Below 0.001 nothing is kept: such a value cannot round up to 0.01, so the units stay 0.
    if (kept >= 0) {
        for (int i = 0; i < kept; ++i)
            units = units * 10 + (expansion.digits[static_cast<std::size_t>(i)] - '0');
        // The carry is plain integer addition: 0.999 keeps 99, the next 9 makes it 100, and the
        // result is 1.00. With no digit kept, 0.006 becomes 1 unit and 0.004 none.
        if (expansion.digits[static_cast<std::size_t>(kept)] >= '5') ++units;
        // Never below -2, since at most two decimals are kept; it rises to -1 at 11 whole digits
        // and to 0 at 12, where the limit of 12 digits cuts the decimals.
        scale = expansion.exponent - kept;
    }
    std::string integerPart;
    std::string fraction;
    if (scale >= 0) {
        integerPart = std::to_string(units) + std::string(static_cast<std::size_t>(scale), '0');
        fraction = "00";
    } else if (scale == -1) {
        // One decimal was kept and the second is a zero: 12345678901.25 keeps 123456789012, rounds
        // to 123456789013 and shows 12345678901 and "30".
        integerPart = std::to_string(units / 10);
        fraction = {static_cast<char>('0' + units % 10), '0'};
    } else {
        integerPart = std::to_string(units / 100);
        fraction = {static_cast<char>('0' + units / 10 % 10), static_cast<char>('0' + units % 10)};
    }

    std::string out;
    out.reserve(24);
    // No sign when the amount rounds to zero: -0.004 shows as 0.00.
    if (value < 0 && units != 0) out += '-';
    // Tested after rounding, which can add a digit: 999999999999.9 rounds to 1000000000000,
    // thirteen digits, and becomes "1E12". The scale is at least 0 here, so the digits of the
    // units are the leading digits of the whole part.
    if (integerPart.size() > 12) {
        std::string digits = std::to_string(units);
        while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
        AppendExponentForm(out, digits, static_cast<int>(integerPart.size()), settings.decimalSeparator);
        return out;
    }
    const std::size_t length = integerPart.size();
    for (std::size_t i = 0; i < length; ++i) {
        // A separator goes wherever a multiple of three digits remains: in 1234567 before the 2
        // and before the 5.
        if (i > 0 && (length - i) % 3 == 0) out += settings.thousandSeparator;
        out += integerPart[i];
    }
    out += settings.decimalSeparator;
    out += fraction;
    return out;
}

// -------------------------------------------------------------------------------------------------------
// Readings

std::int32_t ReadInteger(std::string_view text) {
    // A bare "x" is allowed here: "$1F", "0x1F" and "x1F" all read as 31. Blanks are accepted in
    // front but not behind.
    const auto value = ReadWhole(text, true, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max());
    if (!value) throw Failure("'" + std::string(text) + "' is not a valid integer value");
    return static_cast<std::int32_t>(*value);
}

// Reports failure by an empty result instead of a Failure, and does not take a bare "x" as a
// prefix.
std::optional<std::int64_t> ReadInt64(std::string_view text) {
    return ReadWhole(text, false, std::numeric_limits<std::int64_t>::min(),
                     std::numeric_limits<std::int64_t>::max());
}

double ReadFloat(std::string_view text) {
    // Declared to return a double only so that callers can write return fail(); it always throws.
    auto fail = [&text]() -> double {
        throw Failure("'" + std::string(text) + "' is not a valid floating point value");
    };
    // Only the regional separator is read: with a comma in force, "1.5" stops at the point and
    // fails.
    const std::string& separator = Regional().decimalSeparator;
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    std::string plain; // the same number in the form from_chars reads
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        // A plus is left out, since from_chars does not read one in front of a number.
        if (text[i] == '-') plain += '-';
        ++i;
    }
    const std::size_t integerStart = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    std::string_view integerDigits = text.substr(integerStart, i - integerStart);
    bool hasSeparator = false;
    std::string_view fractionDigits;
    // An empty separator would match at every place, so it is ruled out first.
    if (!separator.empty() && text.substr(i, separator.size()) == separator) {
        hasSeparator = true;
        i += separator.size();
        const std::size_t fractionStart = i;
        while (i < text.size() && IsDigit(text[i])) ++i;
        fractionDigits = text.substr(fractionStart, i - fractionStart);
    }
    // The separator alone is enough and reads as zero; an empty text or a sign alone is not.
    if (integerDigits.empty() && fractionDigits.empty() && !hasSeparator) return fail();
    // With digits on one side only, the other is filled in or left out: ",5" becomes "0.5" and
    // "5," becomes "5", for a comma as separator.
    plain += integerDigits.empty() ? std::string_view("0") : integerDigits;
    if (!fractionDigits.empty()) {
        plain += '.';
        plain += fractionDigits;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        plain += 'e';
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) plain += text[i++];
        const std::size_t exponentStart = i;
        while (i < text.size() && IsDigit(text[i])) ++i;
        // An "E" without digits after it is refused here.
        if (i == exponentStart) return fail();
        plain += text.substr(exponentStart, i - exponentStart);
    }
    while (i < text.size() && text[i] == ' ') ++i;
    // Blanks may follow the number, unlike in the whole-number readings; anything else fails.
    if (i != text.size()) return fail();

    double value = 0;
    const auto result = FromChars(plain.data(), plain.data() + plain.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // Too small to hold is zero; too large is no value at all.
        if (!BelowSmallestDouble(integerDigits, fractionDigits, plain)) return fail();
        // The sign survives, so a tiny negative number becomes negative zero.
        return plain[0] == '-' ? -0.0 : 0.0;
    }
    if (result.ec != std::errc() || result.ptr != plain.data() + plain.size()) return fail();
    return value;
}

std::int32_t RoundHalfEven(double value) {
    double rounded = std::round(value); // halves away from zero
    // A half is rounded by way of its half: 2.5 gives 1.25, then 1, then 2; 3.5 gives 1.75, then
    // 2, then 4.
    if (std::fabs(value - std::trunc(value)) == 0.5) rounded = 2.0 * std::round(value / 2.0);
    // Tested after rounding and written as a negation so that NaN, which fails both comparisons,
    // is refused too. 2147483647.5 rounds to 2147483648 and is refused.
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0))
        throw Failure("'" + GeneralNumberForm(value) + "' is not a valid integer value");
    return static_cast<std::int32_t>(rounded);
}

// -------------------------------------------------------------------------------------------------------
// Dates and times

std::string FormatShortDate(int year, int month, int day) {
    std::string out;
    out.reserve(16);
    AppendFormatted(out, Forms().date, Forms(), DateTimeParts{year, month, day, 0, 0, 0});
    return out;
}

std::string FormatLongTime(int hour, int minute, int second) {
    std::string out;
    out.reserve(16);
    // The date matters only if the time pattern has date fields in it.
    AppendFormatted(out, Forms().time, Forms(), DateTimeParts{1899, 12, 30, hour, minute, second});
    return out;
}

std::string FormatDateTime(const DateTimeParts& when) {
    const CompiledForms& forms = Forms();
    std::string out;
    out.reserve(32);
    AppendFormatted(out, forms.date, forms, when);
    // At exactly midnight the date stands alone, without a time or a blank after it.
    if (when.hour != 0 || when.minute != 0 || when.second != 0) {
        out += ' ';
        AppendFormatted(out, forms.time, forms, when);
    }
    return out;
}

// -------------------------------------------------------------------------------------------------------
// Row filler

namespace {

// Whether the format's text so far ends inside a double-quoted HREF or SRC value: a place there is part
// of a link target.
bool EndsInsideLink(std::string_view before) {
    // In a link value the last quote so far is the one that opened it, even with text after it, as
    // in <A HREF="page/. From there the text is read backwards: blanks, "=", blanks, the
    // attribute's name.
    const std::size_t quote = before.rfind('"');
    if (quote == std::string_view::npos) return false;
    std::size_t name = quote;
    while (name > 0 && before[name - 1] == ' ') --name;
    // The decrement also moves onto the "=", so the next loop looks at what stands before it.
    if (name == 0 || before[--name] != '=') return false;
    while (name > 0 && before[name - 1] == ' ') --name;
    std::size_t start = name;
    while (start > 0 && std::isalpha(static_cast<unsigned char>(before[start - 1]))) --start;
    std::string attribute(before.substr(start, name - start));
    for (char& c : attribute) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (attribute != "HREF" && attribute != "SRC") return false;
    // The quote opens the value when the quotes before it in its tag are pairs.
    const std::size_t tag = before.rfind('<', quote);
    const std::string_view inTag = before.substr(0, quote).substr(tag == std::string_view::npos ? 0 : tag);
    // In <A TITLE="x HREF=" one quote comes before the last, so the last closes the title and
    // opens no link. Without a "<" the count starts at the beginning of the format.
    return std::count(inTag.begin(), inTag.end(), '"') % 2 == 0;
}

} // namespace

// The literal runs are joined into one string, with the end of each in ends_ and a link flag per
// place. "<TD>%s</TD>" gives "<TD></TD>" with the ends 4 and 9. ends_ therefore has one entry more
// than there are places.
RowFormat::RowFormat(std::string_view format) {
    std::size_t copied = 0; // format[0, copied) is split
    for (std::size_t i = format.find('%'); i != std::string_view::npos; i = format.find('%', i)) {
        if (i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == 'S')) {
            literals_.append(format.substr(copied, i - copied));
            ends_.push_back(literals_.size());
            inLink_.push_back(EndsInsideLink(format.substr(0, i)));
            i += 2;
            copied = i;
        } else {
            // A "%" without an s stays literal text. Only one character is passed, so in "%%s" the
            // second "%" still begins a place.
            ++i;
        }
    }
    // Added even when empty, so ends_ is never empty and the loops over places can compare place +
    // 1 with its size.
    literals_.append(format.substr(copied));
    ends_.push_back(literals_.size());
}

namespace {

// The entity of a character that HTML text may not hold as it is; null for every other byte. A byte
// below 0x40 is never the second byte of a double-byte character, so these are looked at byte by byte.
const char* EntityOf(char c) {
    switch (c) {
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '&':
        return "&amp;";
    case '"':
        return "&quot;";
    default:
        return nullptr;
    }
}

// Whether an ASCII character stands for itself in a URL path (RFC 3986: unreserved, sub-delims, ":" and
// "@"); bytes of other characters are left to the page's character set, as a browser reads them.
bool StandsInUrlPath(unsigned char c) {
    // isalnum depends on the C locale above 0x7F; PutForHtml lets those bytes through before
    // asking. A "/" is not in the list, so a text cannot add a path level: it becomes "%2F".
    return std::isalnum(c) ||
           std::string_view("-._~!$'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
}

// A text as a page for the web holds it; with out null, only its size is counted.
std::size_t PutForHtml(char* out, std::string_view text, bool inLink) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::size_t size = 0;
    // Measuring and writing share this one path, so the counted size and the bytes written agree.
    const auto put = [&](std::string_view bytes) {
        if (out) std::memcpy(out + size, bytes.data(), bytes.size());
        size += bytes.size();
    };
    const int codePage = inLink ? Regional().codePage : 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (inLink) {
            const std::size_t length = CharacterLength(text, at, codePage);
            // A double-byte character is copied whole, because its second byte may look like an
            // ASCII character that would be escaped.
            if (length > 1 || c >= 0x80 || StandsInUrlPath(c)) {
                put(text.substr(at, length));
            } else {
                // Two hexadecimal digits, high half first: a blank, 0x20, becomes "%20". Quotes,
                // "<" and "&" are escaped this way too, so links need no entities.
                const char escaped[3] = {'%', kHex[c >> 4], kHex[c & 15]};
                put({escaped, 3});
            }
            at += length;
            continue;
        }
        if (const char* entity = EntityOf(static_cast<char>(c)))
            put(entity);
        else
            put(text.substr(at, 1));
        ++at;
    }
    return size;
}

} // namespace

std::size_t RowFormat::FilledSize(std::initializer_list<std::string_view> texts, RowTexts form) const {
    // Must count what Fill writes for the same texts and form, since FillRow allocates exactly
    // this. Texts beyond the last place are ignored, and places beyond the last text add nothing.
    std::size_t size = literals_.size();
    auto text = texts.begin();
    for (std::size_t place = 0; place + 1 < ends_.size() && text != texts.end(); ++place, ++text)
        size += form == RowTexts::AsTheyAre ? text->size() : PutForHtml(nullptr, *text, inLink_[place]);
    return size;
}

namespace {

// Most cells and the runs between them are short: those are copied in two words that may overlap,
// without a call. (An empty view may have no data: it is not touched.)
char* Put(char* out, std::string_view bytes) {
    const char* in = bytes.data();
    const std::size_t n = bytes.size();
    // Copies the first and the last word, which together cover any length from one word to two:
    // with 11 bytes and words of 8, bytes 0 to 7 and 3 to 10. Both are read before either is
    // written.
    const auto twoWords = [&](auto word) {
        constexpr std::size_t kWord = sizeof word;
        decltype(word) tail;
        std::memcpy(&word, in, kWord);
        std::memcpy(&tail, in + n - kWord, kWord);
        std::memcpy(out, &word, kWord);
        std::memcpy(out + n - kWord, &tail, kWord);
    };
    if (n > 16) {
        std::memcpy(out, in, n);
    } else if (n >= 8) {
        twoWords(std::uint64_t{});
    } else if (n >= 4) {
        twoWords(std::uint32_t{});
    } else if (n > 0) {
        // Covers one to three bytes without a branch: for 1 all three writes hit byte 0, for 2
        // they hit 0, 1 and 1, for 3 they hit 0, 1 and 2.
        out[0] = in[0];
        out[n / 2] = in[n / 2];
        out[n - 1] = in[n - 1];
    }
    return out + n;
}

} // namespace

// The caller provides room for FilledSize bytes with the same texts and form. Nothing is put after
// the last byte, and the position behind it is returned, so rows can be written one after another.
char* RowFormat::Fill(char* out, std::initializer_list<std::string_view> texts, RowTexts form) const {
    const std::string_view literals = literals_;
    auto text = texts.begin();
    std::size_t start = 0;
    for (std::size_t place = 0; place + 1 < ends_.size(); ++place) {
        out = Put(out, literals.substr(start, ends_[place] - start));
        start = ends_[place];
        // With no text left the place stays empty, but the literal runs after it are still
        // written.
        if (text == texts.end()) continue;
        if (form == RowTexts::AsTheyAre)
            out = Put(out, *text++);
        else
            out += PutForHtml(out, *text++, inLink_[place]);
    }
    return Put(out, literals.substr(start));
}

std::string FillRow(std::string_view format, std::initializer_list<std::string_view> texts, RowTexts form) {
    // The format is split anew on each call; for many rows of one format a kept RowFormat does
    // that once.
    const RowFormat row(format);
    std::string out(row.FilledSize(texts, form), '\0');
    row.Fill(out.data(), texts, form);
    return out;
}

} // namespace veldra
