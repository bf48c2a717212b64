// Number texts and prices made from the digits a table stores are those of converting the value.
#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "data_test_helpers.h"
#include "platform/DecimalDigits.h"
#include "platform/Portable.h"
#include "platform/RegionalSettings.h"
#include "platform/TextRoutines.h"

namespace veldra::testing {
namespace {

// Stored texts of a number column: zeros of both signs, leading and trailing zeros, a decimal comma,
// 15 and 16 significant digits, the edges of the plain form (0.0001 and 1E-5, 15 integer digits), half
// cents, blanks, and texts that are left to the conversion (exponents, signs, lone separators).
const std::vector<std::string> kStored = {"0",
                                          "-0",
                                          "-0.00",
                                          "0.00",
                                          "000",
                                          "12.50",
                                          "100.00",
                                          "0012.500",
                                          "-2.50",
                                          "1,5",
                                          "12,50",
                                          "-0,05",
                                          "0.001",
                                          "0.0001",
                                          "0.00012",
                                          "0.00001",
                                          "123456789012345",
                                          "1234567890123456",
                                          "999999999999999",
                                          "12345678901234.5",
                                          "1234567890123.45",
                                          "0.123456789012345",
                                          "0.1234567890123456",
                                          "0.0001234567890123",
                                          "9999999999.99",
                                          "99999999999.99",
                                          "1234567890",
                                          "12345678901",
                                          "12345.678",
                                          "1.005",
                                          "0.125",
                                          "2.675",
                                          "0.29",
                                          "1.10",
                                          "0.1",
                                          "0.01",
                                          "0.05",
                                          "-0.01",
                                          "1000000",
                                          "1234567.89",
                                          "7",
                                          "-7",
                                          "",
                                          "-",
                                          ".5",
                                          "5.",
                                          "1e5",
                                          "1E-5",
                                          "+5",
                                          "1 5",
                                          "1.2.3",
                                          "--1",
                                          "0x10",
                                          "1,234.5"};

// The value of a stored text, with a comma or a point as decimal separator. The text needs a
// character other than a blank: for an empty one find_first_not_of gives npos and substr throws
// std::out_of_range. The tests therefore call this only after the text has been taken as digits.
double ValueOf(std::string_view stored) {
    std::string text(stored.substr(stored.find_first_not_of(' ')));
    for (char& c : text)
        if (c == ',') c = '.';
    double value = 0;
    FromChars(text.data(), text.data() + text.size(), value);
    return value;
}

// Starts from en_US so that the two separators are the only settings that differ between the runs.
RegionalSettings WithSeparators(const char* decimal, const char* thousands) {
    RegionalSettings settings = RegionalSettings::ForLocale("en_US");
    settings.decimalSeparator = decimal;
    settings.thousandSeparator = thousands;
    return settings;
}

// Decimal and thousand separators in pairs. Besides the common ones there are a no-break space as
// the byte 0xA0, an empty decimal separator, an empty thousand separator, and a decimal separator
// that is itself a digit.
const std::vector<std::pair<const char*, const char*>> kSeparators = {{".", ","}, {",", "."}, {",", "\xA0"},
                                                                      {"'", " "}, {"", ","},  {"5", ""}};

// Goes two ways from each stored text to its forms, straight from the digits and through a double,
// and requires the same result under each pair of separators. The conversion is the measure; the
// digits have to follow it.
TEST(NumberDigits, FormsAsTheValuesConversion) {
    for (const auto& [decimal, thousands] : kSeparators) {
        // GeneralNumberForm, ReadFloat and PriceForm are given no settings, so the separators have
        // to be in force around all of the calls below.
        ScopedRegional regional(WithSeparators(decimal, thousands));
        for (const std::string& stored : kStored) {
            SCOPED_TRACE("'" + stored + "' with '" + decimal + "' and '" + thousands + "'");
            // The blanks stand for the padding of a stored field. The text needs a name that
            // outlives digits; a temporary would be gone before the digits are used.
            const std::string padded = "   " + stored + " ";
            const std::optional<DecimalDigits> digits = PlainDecimal(padded); // views into padded
            if (!digits) continue;                                            // left to the conversion itself
            const double value = ValueOf(stored);
            std::string text;
            AppendGeneralNumberForm(text, *digits);
            EXPECT_EQ(text, GeneralNumberForm(value));
            // A price reads the field text back as a number.
            const double price = ReadFloat(GeneralNumberForm(value));
            // Negative zeros count as zero too: "-0.00" converts to -0.0, which compares equal to
            // 0.
            EXPECT_EQ(digits->IsZero(), price == 0);
            std::string priceText;
            // Zero is kept away from AppendPriceForm by the order of this condition. When
            // AppendPriceForm returns false, it must have appended nothing, which the other branch
            // checks; a caller can then fall back to the conversion with the same string.
            if (!digits->IsZero() && AppendPriceForm(priceText, *digits)) {
                EXPECT_EQ(priceText, PriceForm(price));
            } else {
                EXPECT_EQ(priceText, "");
            }
        }
    }
}

// Through the reader: a stored text gives the field text of its value; the texts that are not taken as
// digits are converted as before.
TEST(NumberDigits, FieldTextsOfANumberColumn) {
    // With a decimal comma the expected texts differ from the stored ones even for simple values,
    // as ".5" gives "0,5".
    ScopedRegional regional(WithSeparators(",", "."));
    // Stored texts that must not be taken as digits, each with its field text. Sixteen digits are
    // rounded to fifteen and get an exponent, 0.00001 lies below the plain form, and texts that
    // are no number, such as "1 5", give an empty text.
    const std::vector<std::pair<std::string, std::string>> converted = {
        {"1234567890123456", "1,23456789012346E15"},
        {"0.00001", "1E-5"},
        {"1e5", "100000"},
        {"+5", "5"},
        {"5.", "5"},
        {".5", "0,5"},
        {"", ""},
        {"-", ""},
        {"1,234.5", ""},
        {"1 5", ""}};
    // Twenty characters hold the longest stored text, "0.1234567890123456" with 18.
    DbfWriter writer({{"NUM", 'N', 20, 4}});
    // The records lie in the order of the two lists, and the loops below step through the table
    // once in that same order. An entry skipped on one side would compare every later record with
    // the wrong text.
    for (const std::string& stored : kStored) writer.Add({stored});
    for (const auto& [stored, text] : converted) writer.Add({stored});
    TableFixture fixture(writer);
    Table& table = fixture.Opened();
    // Taken once and used for all records: the reference reads whichever record is current.
    FieldRef number(table, "NUM");
    for (const std::string& stored : kStored) {
        SCOPED_TRACE("'" + stored + "'");
        // Texts without digits are passed over here, but Next must still run for them to stay in
        // step with the list.
        if (number.Digits()) {
            EXPECT_EQ(number.Text(), GeneralNumberForm(ValueOf(stored)));
        }
        table.Next();
    }
    for (const auto& [stored, text] : converted) {
        SCOPED_TRACE("'" + stored + "'");
        // Without this check a text wrongly taken as digits could still give the right field text
        // and go unnoticed.
        EXPECT_FALSE(number.Digits());
        EXPECT_EQ(number.Text(), text);
        table.Next();
    }
}

} // namespace
} // namespace veldra::testing
