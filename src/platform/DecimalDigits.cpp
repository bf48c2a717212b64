// Numbers from their stored digits: the same texts as the forms of their values, without converting.
#include "platform/DecimalDigits.h"

#include "platform/RegionalSettings.h"

namespace veldra {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

std::optional<DecimalDigits> PlainDecimal(std::string_view stored) {
    const std::size_t first = stored.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::nullopt;
    std::string_view text = stored.substr(first, stored.find_last_not_of(' ') - first + 1);
    DecimalDigits number;
    if (text.front() == '-') {
        number.negative = true;
        text.remove_prefix(1);
    }
    std::size_t i = 0;
    while (i < text.size() && IsDigit(text[i])) ++i;
    std::string_view integer = text.substr(0, i), fraction;
    if (i < text.size()) {
        // Digits on both sides of the separator: the readers differ on "5." and ".5".
        if ((text[i] != '.' && text[i] != ',') || integer.empty() || i + 1 == text.size())
            return std::nullopt;
        fraction = text.substr(i + 1);
        for (const char c : fraction)
            if (!IsDigit(c)) return std::nullopt;
    }
    if (integer.empty()) return std::nullopt;
    integer.remove_prefix(std::min(integer.find_first_not_of('0'), integer.size()));
    fraction = fraction.substr(0, fraction.find_last_not_of('0') + 1);
    if (integer.empty()) {
        const std::size_t zeros = std::min(fraction.find_first_not_of('0'), fraction.size());
        if (zeros > 3 || fraction.size() - zeros > 15) return std::nullopt; // shown with an exponent
    } else if (integer.size() + fraction.size() > 15) {
        return std::nullopt; // more digits than the form shows
    }
    number.integer = integer;
    number.fraction = fraction;
    number.negative = number.negative && !number.IsZero();
    return number;
}

void AppendGeneralNumberForm(std::string& out, const DecimalDigits& number) {
    if (number.negative) out += '-';
    if (number.integer.empty())
        out += '0';
    else
        out += number.integer;
    if (number.fraction.empty()) return;
    out += Regional().decimalSeparator;
    out += number.fraction;
}

bool AppendPriceForm(std::string& out, const DecimalDigits& number) {
    const RegionalSettings& settings = Regional();
    // A separator that is empty or begins with a digit would not read back as the same value.
    const std::string& separator = settings.decimalSeparator;
    if (number.IsZero() || number.integer.size() > 10 || number.fraction.size() > 2 ||
        (!number.fraction.empty() && (separator.empty() || IsDigit(separator[0]))))
        return false;
    if (number.negative) out += '-';
    const std::string_view integer = number.integer.empty() ? std::string_view("0") : number.integer;
    for (std::size_t i = 0; i < integer.size(); ++i) {
        if (i > 0 && (integer.size() - i) % 3 == 0) out += settings.thousandSeparator;
        out += integer[i];
    }
    out += separator;
    out += number.fraction;
    out.append(2 - number.fraction.size(), '0');
    return true;
}

} // namespace veldra
