// Numbers taken as the digits a table stores, formed without arithmetic where the value needs none.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veldra {

// A decimal number's digits: what a value stored as text is, without leading or trailing zeros.
struct DecimalDigits {
    bool negative = false;
    std::string_view integer;  // no leading zero; empty below 1
    std::string_view fraction; // no trailing zero
    bool IsZero() const { return integer.empty() && fraction.empty(); }
};

// The digits of a number stored as text (blanks around an optional "-", digits, and "." or "," with
// more digits) when a double holds them exactly as the general number form shows them: at most 15
// significant digits, shown without an exponent. Nothing for any other text; a zero is never negative.
std::optional<DecimalDigits> PlainDecimal(std::string_view stored);

// The general number form of the number (GeneralNumberForm of its value), appended.
void AppendGeneralNumberForm(std::string& out, const DecimalDigits& number);

// The price form of a number that is not zero (PriceForm of the value its general number form reads as)
// appended, when the digits make it: at most ten integer digits and two decimals. False, with nothing
// appended, otherwise.
bool AppendPriceForm(std::string& out, const DecimalDigits& number);

} // namespace veldra
