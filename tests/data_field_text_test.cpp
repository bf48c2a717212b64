// Field texts and integer readings of every column type, blanks and unreadable values included.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "data_test_helpers.h"

namespace veldra::testing {
namespace {

// Writes small tables with DbfWriter, opens them through TableFixture and compares what their
// fields give back with fixed texts, kinds and integers. Many checks are rows of a case table:
// each row gets a one-column table of its own, whose single record is read, and its label goes
// into the failure trace. Number and date texts depend on the regional settings, so the tests that
// compare them put a ScopedRegional in force before reading. Other tests keep one table open over
// several reads, to check views held across moves, changes of settings, and failures that must
// leave the other columns readable.
struct TextCase {
    const char* label;
    std::uint8_t version;
    DbfColumn column;
    std::string value; // as DbfWriter::Add takes it, or raw bytes when raw is set
    // Set when a case must fix the column's bytes exactly, such as a NUL among the characters or
    // digits at the left end of a numeric column.
    bool raw;
    std::string expected;
};

// Builds a table of one column and one record and reads it back by column name. The fixture, and
// the table with it, is gone when this returns, so the text is handed out as a string of its own
// and not as a view.
std::string ReadOne(const TextCase& c) {
    DbfWriter writer({c.column}, c.version);
    if (c.raw)
        writer.AddRaw(c.value);
    else
        writer.Add({c.value});
    TableFixture fixture(writer);
    Table& table = fixture.Opened();
    // EXPECT and not ASSERT: GoogleTest's ASSERT macros return without a value and so do not
    // compile in a function that returns a string.
    EXPECT_FALSE(table.Eof());
    return TextOf(table, c.column.name);
}

// The expected texts hold under en_US, which the caller must have in force. The rows pin the edges
// of the number form: 999999999999999 stays in digits while one more gives 1E15, and 0.0001 stays
// while 0.00001 gives 1E-5. They also set blank apart from zero by format: an empty value in an
// 'I' column is blank text in dBase 7 but "0" in Visual FoxPro.
const std::vector<TextCase>& TextCases() {
    using namespace std::string_literals;
    constexpr std::uint8_t kIII = DbfVersion::DBase3, kIV = DbfVersion::DBase4, k7 = DbfVersion::DBase7,
                           kVfp = DbfVersion::VisualFoxPro, kFox = DbfVersion::FoxPro;
    // Built at the first call and kept until the program ends, so the reference returned stays
    // valid and callers may hold references to single rows.
    static const std::vector<TextCase> cases = {
        // Character: trailing blanks go, leading blanks stay, the text ends at its first NUL.
        {"C plain", kIII, {"NAME", 'C', 10}, "Hello", false, "Hello"},
        {"C leading blanks kept", kIII, {"NAME", 'C', 10}, "  lead  ", false, "  lead"},
        {"C all blank", kIII, {"NAME", 'C', 10}, "", false, ""},
        {"C cut at NUL", kIII, {"NAME", 'C', 6}, "ab\0cd "s, true, "ab"},
        {"C blank before NUL", kIII, {"NAME", 'C', 6}, "ab \0x "s, true, "ab"},
        {"C wide, blanks then NUL", kIII, {"NAME", 'C', 24}, "abc   \0" + std::string(17, ' '), true, "abc"},
        {"C wide, NUL then text",
         kIII,
         {"NAME", 'C', 24},
         "abcdefghij\0klmnop" + std::string(6, ' '),
         true,
         "abcdefghij"},
        {"C wide, blanks inside kept",
         kIII,
         {"NAME", 'C', 24},
         "a" + std::string(16, ' ') + "b",
         false,
         "a" + std::string(16, ' ') + "b"},
        {"C 0x1A is data",
         kIII,
         {"NAME", 'C', 4},
         "a\x1A"
         "b",
         false,
         "a\x1A"
         "b"},
        {"C 254 wide", kIII, {"NAME", 'C', 254}, std::string(254, 'x'), false, std::string(254, 'x')},
        {"C FoxPro 300 wide",
         kFox,
         {"NAME", 'C', 300},
         std::string(299, 'y') + "z",
         false,
         std::string(299, 'y') + "z"},
        // Numbers with a fraction: the general number form, whatever the decimals.
        {"N 12.50", kIII, {"PRICE", 'N', 8, 2}, "12.50", false, "12.5"},
        {"N 100.00", kIII, {"PRICE", 'N', 8, 2}, "100.00", false, "100"},
        {"N negative", kIII, {"PRICE", 'N', 8, 2}, "-2.50", false, "-2.5"},
        {"N no decimals", kIII, {"QTY", 'N', 6, 0}, "12", false, "12"},
        {"N zero", kIII, {"QTY", 'N', 6, 0}, "0", false, "0"},
        {"N whole negative", kIII, {"QTY", 'N', 6, 0}, "-12", false, "-12"},
        {"N negative zero", kIII, {"QTY", 'N', 6, 0}, "-0", false, "0"},
        {"N leading zeros", kIII, {"QTY", 'N', 6, 0}, "007", false, "7"},
        {"N left-aligned", kIII, {"QTY", 'N', 6, 0}, "42    "s, true, "42"},
        {"N blank inside", kIII, {"QTY", 'N', 6, 0}, "4 2", false, ""},
        {"N 15 digits", kIII, {"BIG", 'N', 20, 0}, "999999999999999", false, "999999999999999"},
        {"N 1E15", kIII, {"BIG", 'N', 20, 0}, "1000000000000000", false, "1E15"},
        {"N 1E-5", kIII, {"SMALL", 'N', 20, 5}, "0.00001", false, "1E-5"},
        {"N 0.0001", kIII, {"SMALL", 'N', 20, 4}, "0.0001", false, "0.0001"},
        {"N blank", kIII, {"PRICE", 'N', 8, 2}, "", false, ""},
        {"N overflow stars", kIII, {"PRICE", 'N', 8, 2}, "*****", false, ""},
        {"N letters", kIII, {"PRICE", 'N', 8, 2}, "12a", false, ""},
        {"N lone sign", kIII, {"PRICE", 'N', 8, 2}, "-", false, ""},
        {"N decimal comma", kIII, {"PRICE", 'N', 8, 2}, "1,5", false, "1.5"},
        {"N NUL padded",
         kIII,
         {"PRICE", 'N', 6, 1},
         "\0\0\0"
         "2.5"s,
         true,
         "2.5"},
        {"N infinity is no value", kIII, {"PRICE", 'N', 8, 0}, "inf", false, ""},
        {"F float", kIV, {"RATE", 'F', 10, 3}, "3.125", false, "3.125"},
        {"F exponent", kIV, {"RATE", 'F', 10, 0}, "1.5E3", false, "1500"},
        // Dates: the short date form; blank and impossible dates are blank.
        {"D date", kIII, {"WHEN", 'D', 8}, "20261205", false, "12/5/2026"},
        {"D leap day", kIII, {"WHEN", 'D', 8}, "20240229", false, "2/29/2024"},
        {"D no leap day", kIII, {"WHEN", 'D', 8}, "20230229", false, ""},
        {"D blank", kIII, {"WHEN", 'D', 8}, "", false, ""},
        {"D month 13", kIII, {"WHEN", 'D', 8}, "20261332", false, ""},
        {"D zeros", kIII, {"WHEN", 'D', 8}, "00000000", false, ""},
        {"D half blank", kIII, {"WHEN", 'D', 8}, "2026    ", false, ""},
        // Logical.
        {"L T", kIII, {"OK", 'L', 1}, "T", false, "True"},
        {"L t", kIII, {"OK", 'L', 1}, "t", false, "True"},
        {"L Y", kIII, {"OK", 'L', 1}, "Y", false, "True"},
        {"L y", kIII, {"OK", 'L', 1}, "y", false, "True"},
        {"L F", kIII, {"OK", 'L', 1}, "F", false, "False"},
        {"L f", kIII, {"OK", 'L', 1}, "f", false, "False"},
        {"L N", kIII, {"OK", 'L', 1}, "N", false, "False"},
        {"L n", kIII, {"OK", 'L', 1}, "n", false, "False"},
        {"L unknown", kIII, {"OK", 'L', 1}, "?", false, ""},
        {"L blank", kIII, {"OK", 'L', 1}, "", false, ""},
        // dBase 7 binary types.
        {"7 I", k7, {"COUNT", 'I', 4}, "42", false, "42"},
        {"7 I negative", k7, {"COUNT", 'I', 4}, "-7", false, "-7"},
        {"7 I largest", k7, {"COUNT", 'I', 4}, "2147483647", false, "2147483647"},
        // All zero bytes are dBase 7's blank, so -2147483648 cannot be stored; -2147483647 is the least.
        {"7 I smallest", k7, {"COUNT", 'I', 4}, "-2147483647", false, "-2147483647"},
        {"7 I blank", k7, {"COUNT", 'I', 4}, "", false, ""},
        {"7 + autoincrement", k7, {"ID", '+', 4}, "5", false, "5"},
        {"7 O", k7, {"AMOUNT", 'O', 8}, "2.5", false, "2.5"},
        {"7 O negative", k7, {"AMOUNT", 'O', 8}, "-1234.25", false, "-1234.25"},
        {"7 O zero", k7, {"AMOUNT", 'O', 8}, "0", false, "0"},
        {"7 O blank", k7, {"AMOUNT", 'O', 8}, "", false, ""},
        {"7 @", k7, {"STAMP", '@', 8}, "20261205150709", false, "12/5/2026 3:07:09 PM"},
        {"7 @ midnight", k7, {"STAMP", '@', 8}, "20261205", false, "12/5/2026"},
        {"7 @ blank", k7, {"STAMP", '@', 8}, "", false, ""},
        // As dBase 7 itself stored 27-Aug-2013 19:12:13.
        {"7 @ stored by dBase",
         k7,
         {"STAMP", '@', 8},
         "\x42\xCC\xE1\xEC\x41\xFB\x64\x00"s,
         true,
         "8/27/2013 7:12:13 PM"},
        {"7 D", k7, {"WHEN", 'D', 8}, "19991231", false, "12/31/1999"},
        // Visual FoxPro binary types.
        {"VFP I", kVfp, {"COUNT", 'I', 4}, "42", false, "42"},
        {"VFP I negative", kVfp, {"COUNT", 'I', 4}, "-7", false, "-7"},
        {"VFP I zero", kVfp, {"COUNT", 'I', 4}, "", false, "0"},
        {"VFP Y", kVfp, {"PRICE", 'Y', 8}, "12.3456", false, "12.3456"},
        {"VFP Y negative", kVfp, {"PRICE", 'Y', 8}, "-0.5", false, "-0.5"},
        {"VFP B", kVfp, {"RATE", 'B', 8, 2}, "2.5", false, "2.5"},
        {"VFP B third", kVfp, {"RATE", 'B', 8}, "0.1", false, "0.1"},
        {"VFP T", kVfp, {"STAMP", 'T', 8}, "20261205150709", false, "12/5/2026 3:07:09 PM"},
        {"VFP T date only", kVfp, {"STAMP", 'T', 8}, "20261205", false, "12/5/2026"},
        {"VFP T blank", kVfp, {"STAMP", 'T', 8}, "", false, ""},
        {"VFP T time past the day", kVfp, {"STAMP", 'T', 8}, "\x8C\x9C\x25\x00\x00\x5C\x26\x05"s, true, ""},
        {"VFP V full", kVfp, {"NOTE", 'V', 5}, "abcde", false, "abcde"},
        {"VFP C binary flag", kVfp, {"CODE", 'C', 4, 0, DbfFieldFlag::Binary}, "ab", false, "ab"},
    };
    return cases;
}

TEST(DataFieldText, EveryTypeAndBlank) {
    // Stands outside the loop, so it covers the opening and reading of each case. en_US gives the
    // point in "12.5" and the month first in "12/5/2026".
    ScopedRegional regional("en_US");
    for (const TextCase& c : TextCases()) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ReadOne(c), c.expected);
    }
}

// The stored digits use a point whatever the settings; only the text read back changes. "12.50"
// comes out as "12,5" under de_DE, while "1E-5" has no separator and stays as it is.
TEST(DataFieldText, DecimalSeparatorIsRegional) {
    ScopedRegional regional("de_DE");
    const std::vector<TextCase> cases = {
        {"N", DbfVersion::DBase3, {"PRICE", 'N', 8, 2}, "12.50", false, "12,5"},
        {"Y", DbfVersion::VisualFoxPro, {"PRICE", 'Y', 8}, "-0.25", false, "-0,25"},
        {"O", DbfVersion::DBase7, {"PRICE", 'O', 8}, "1E-5", false, "1E-5"},
        {"D", DbfVersion::DBase3, {"WHEN", 'D', 8}, "20261205", false, "05.12.2026"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ReadOne(c), c.expected);
    }
}

// Date texts are found again once formed: each stays the date's own whatever else is read, and follows
// the regional settings in force when it is read.
TEST(DataFieldText, DateTextsFollowTheDateAndTheSettings) {
    // Two date columns, the second one year after the first. The second date of a record is
    // therefore the first date of the record 336 places later, and the same dates are asked for
    // again through another column.
    DbfWriter writer({{"RECEIVED", 'D', 8}, {"READY", 'D', 8}});
    for (int day = 0; day < 5000; ++day) {
        // A made-up calendar of 12 months with 28 days, 336 days a year, so that each date exists
        // in any month. Day 335 gives 28 December 2000 and day 336 gives 1 January 2001; the last,
        // day 4999, gives 16 November 2014. The reading loop below repeats this formula and must
        // stay equal to it.
        const int year = 2000 + day / 336, month = day / 28 % 12 + 1, dayOfMonth = day % 28 + 1;
        char first[64], second[64];
        std::snprintf(first, sizeof first, "%04d%02d%02d", year, month, dayOfMonth);
        std::snprintf(second, sizeof second, "%04d%02d%02d", year + 1, month, dayOfMonth);
        writer.Add({first, second});
    }
    TableFixture fixture(writer);
    Table& table = fixture.Opened();
    // Both references are taken once, before any of the locales below is set, and serve all three
    // passes.
    FieldRef received = table.FieldByName("RECEIVED"), ready = table.FieldByName("READY");
    // en_US comes twice: the last pass must give the American texts again after the German ones
    // were formed for the same dates.
    for (const char* locale : {"en_US", "de_DE", "en_US"}) {
        SCOPED_TRACE(locale);
        // Changes the settings while the table is already open, so the texts must follow the
        // settings at the time of reading and not those at opening. It ends with each pass, before
        // the next locale is set.
        ScopedRegional regional(locale);
        // The string_view makes this compare characters; two plain const char pointers would
        // compare addresses.
        const bool german = std::string_view(locale) == "de_DE";
        int day = 0;
        // First() is needed on each pass because the one before left the table at its end. The day
        // counter restarts with it, as it is the record's position and the source of the expected
        // date.
        for (table.First(); !table.Eof(); table.Next(), ++day) {
            // The second text is formed before the first is compared, so a buffer shared by both
            // fields would show up as a wrong first date.
            const std::string_view first = received.Text(), second = ready.Text(); // both views in use
            const int year = 2000 + day / 336, month = day / 28 % 12 + 1, dayOfMonth = day % 28 + 1;
            char expectedFirst[64], expectedSecond[64];
            if (german) {
                // The German form pads day and month to two digits and the American one does not:
                // day 0 is "01.01.2000" here and "1/1/2000" in the other branch.
                std::snprintf(expectedFirst, sizeof expectedFirst, "%02d.%02d.%04d", dayOfMonth, month, year);
                std::snprintf(expectedSecond, sizeof expectedSecond, "%02d.%02d.%04d", dayOfMonth, month,
                              year + 1);
            } else {
                std::snprintf(expectedFirst, sizeof expectedFirst, "%d/%d/%04d", month, dayOfMonth, year);
                std::snprintf(expectedSecond, sizeof expectedSecond, "%d/%d/%04d", month, dayOfMonth,
                              year + 1);
            }
            // ASSERT stops at the first wrong date; otherwise one fault could report up to 30000
            // failures, from 5000 records, two columns and three passes.
            ASSERT_EQ(first, expectedFirst) << day;
            ASSERT_EQ(second, expectedSecond) << day;
        }
    }
}

// The kind comes from the type letter and not from the decimals: 'N' without decimals is still a
// Fraction, and only 'I' and '+' are whole numbers here. The letter is read in the light of the
// version as well, since 'B' is a Blob in this dBase 7 table while the Visual FoxPro cases above
// read 'B' as a number.
TEST(DataFieldText, KindsFollowTheColumnType) {
    DbfWriter writer({{"C1", 'C', 4},
                      {"N1", 'N', 5, 0},
                      {"F1", 'F', 5, 1},
                      {"D1", 'D', 8},
                      {"L1", 'L', 1},
                      {"I1", 'I', 4},
                      {"A1", '+', 4},
                      {"O1", 'O', 8},
                      {"T1", '@', 8},
                      {"M1", 'M', 10},
                      {"B1", 'B', 10},
                      {"Z1", 'Z', 2}},
                     DbfVersion::DBase7Memo);
    writer.Add({"a", "1", "2", "20260101", "T", "1", "2", "3", "20260101", "m", "b", "zz"});
    TableFixture fixture(writer);
    fixture.table.Open();
    // In the order of the columns above, as the two lists are matched by position; a column added
    // to one needs its kind at the same place in the other.
    const std::vector<FieldKind> expected = {
        FieldKind::Character, FieldKind::Fraction,    FieldKind::Fraction,    FieldKind::Date,
        FieldKind::Logical,   FieldKind::WholeNumber, FieldKind::WholeNumber, FieldKind::Fraction,
        FieldKind::DateTime,  FieldKind::Memo,        FieldKind::Blob,        FieldKind::Unsupported};
    // An ASSERT, because the loop below indexes Fields() by the size of the expected list and
    // would run past the end of a shorter one.
    ASSERT_EQ(fixture.table.Fields().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(fixture.table.Fields()[i].name);
        EXPECT_EQ(fixture.table.Fields()[i].kind, expected[i]);
    }
}

// A row describes either a reading or a failure: when failure is not empty, expected is not looked
// at and holds 0.
struct IntegerCase {
    const char* label;
    std::uint8_t version;
    DbfColumn column;
    std::string value;
    std::int32_t expected;
    std::string failure; // the message when the reading fails
};

// Three rules by kind. Character columns are parsed strictly: blanks before the number, a sign and
// a $ for hexadecimal are taken ($1F is 16 + 15 = 31), but blank or fractional text fails. Numeric
// columns round, and give 0 for a blank or unreadable value. Dates, logicals, date-times, memos
// and blobs refuse, even when blank.
TEST(DataFieldText, AsIntegerByKind) {
    ScopedRegional regional("en_US");
    constexpr std::uint8_t kIII = DbfVersion::DBase3, k7 = DbfVersion::DBase7,
                           kVfp = DbfVersion::VisualFoxPro;
    // A half goes to the even neighbour: 12.5 gives 12, 13.5 gives 14 and -2.5 gives -2. Other
    // fractions go to the nearest whole number, so 51.7 gives 52. The currency row follows the
    // same rule, 2.5 giving 2.
    const std::vector<IntegerCase> cases = {
        {"C number", kIII, {"CODE", 'C', 6}, "51", 51, ""},
        {"C leading blanks and sign", kIII, {"CODE", 'C', 6}, "  -7", -7, ""},
        {"C hexadecimal", kIII, {"CODE", 'C', 6}, "$1F", 31, ""},
        {"C blank", kIII, {"CODE", 'C', 6}, "", 0, "'' is not a valid integer value"},
        {"C letters", kIII, {"CODE", 'C', 6}, "abc", 0, "'abc' is not a valid integer value"},
        {"C fraction", kIII, {"CODE", 'C', 6}, "12.5", 0, "'12.5' is not a valid integer value"},
        {"N rounds half to even down", kIII, {"QTY", 'N', 6, 1}, "12.5", 12, ""},
        {"N rounds half to even up", kIII, {"QTY", 'N', 6, 1}, "13.5", 14, ""},
        {"N negative half", kIII, {"QTY", 'N', 6, 1}, "-2.5", -2, ""},
        {"N rounds", kIII, {"QTY", 'N', 6, 2}, "51.7", 52, ""},
        {"N blank", kIII, {"QTY", 'N', 6, 0}, "", 0, ""},
        {"N stars", kIII, {"QTY", 'N', 6, 0}, "***", 0, ""},
        {"Y", kVfp, {"PRICE", 'Y', 8}, "2.5", 2, ""},
        {"7 I", k7, {"COUNT", 'I', 4}, "-42", -42, ""},
        {"7 I blank", k7, {"COUNT", 'I', 4}, "", 0, ""},
        {"VFP I", kVfp, {"COUNT", 'I', 4}, "65", 65, ""},
        {"D", kIII, {"WHEN", 'D', 8}, "20260101", 0, "Cannot access field 'WHEN' as type Integer"},
        {"L", kIII, {"OK", 'L', 1}, "T", 0, "Cannot access field 'OK' as type Integer"},
        {"@", k7, {"STAMP", '@', 8}, "20260101", 0, "Cannot access field 'STAMP' as type Integer"},
        {"T", kVfp, {"STAMP", 'T', 8}, "", 0, "Cannot access field 'STAMP' as type Integer"},
        {"M",
         DbfVersion::DBase3Memo,
         {"NOTE", 'M', 10},
         "12",
         0,
         "Cannot access field 'NOTE' as type Integer"},
        {"G blob",
         DbfVersion::DBase3Memo,
         {"PIC", 'G', 10},
         "",
         0,
         "Cannot access field 'PIC' as type Integer"},
        {"unsupported",
         kIII,
         {"ODD", 'Z', 2},
         "",
         0,
         "Table1: Field 'ODD' has type 'Z', which cannot be read"},
    };
    for (const IntegerCase& c : cases) {
        SCOPED_TRACE(c.label);
        DbfWriter writer({c.column}, c.version);
        writer.Add({c.value});
        TableFixture fixture(writer);
        Table& table = fixture.Opened();
        // Outside FailureOf on purpose: finding the field must succeed even for the unsupported
        // type, and only the reading may fail.
        FieldRef field = table.FieldByName(c.column.name);
        if (c.failure.empty())
            EXPECT_EQ(field.AsInteger(), c.expected);
        else
            EXPECT_EQ(FailureOf([&] { field.AsInteger(); }), c.failure);
    }
}

TEST(DataFieldText, UnsupportedTypeFailsAtItsFirstReadOnly) {
    // One readable column, one of an unknown type, and one whose type is known but whose length is
    // wrong, as 'I' takes 4 bytes.
    DbfWriter writer({{"GOOD", 'C', 3}, {"ODD", 'Z', 2}, {"SHORT", 'I', 3}}, DbfVersion::DBase7);
    // The length is passed because the bytes hold NULs; without it the string would end after
    // "abcxx". The 8 bytes are the three columns in order, 3 + 2 + 3.
    writer.AddRaw(std::string("abcxx\0\0\0", 8));
    TableFixture fixture(writer);
    Table& table = fixture.Opened(); // opening checks no column type
    EXPECT_EQ(TextOf(table, "GOOD"), "abc");
    EXPECT_EQ(FailureOf([&] { TextOf(table, "ODD"); }),
              "Table1: Field 'ODD' has type 'Z', which cannot be read");
    // Looked up in lower case, yet the message names the column as the table spells it.
    EXPECT_EQ(FailureOf([&] { TextOf(table, "short"); }),
              "Table1: Field 'SHORT' has type 'I' with length 3, which cannot be read");
    // Read again after both failures, which must not have closed or moved the table.
    EXPECT_EQ(TextOf(table, "GOOD"), "abc");
}

TEST(DataFieldText, CharacterTextIsAViewIntoTheTable) {
    // Without conversion or trimming copy, a character text is no copy: reading a field costs no allocation.
    DbfWriter writer({{"NAME", 'C', 8}});
    writer.Add({"one"}).Add({"two"});
    TableFixture fixture(writer);
    Table& table = fixture.Opened();
    FieldRef name = table.FieldByName("NAME");
    // Kept while the table moves on and compared only afterwards, so the view must outlast the
    // step to the next record.
    const std::string_view first = name.Text();
    table.Next();
    const std::string_view second = name.Text();
    EXPECT_EQ(first, "one");
    EXPECT_EQ(second, "two");
    // Both views point into the same block of memory, where the records lie one behind the other,
    // so the same column of the next record starts exactly one record length further on. A copy
    // made for either text would break this distance.
    EXPECT_EQ(second.data() - first.data(), static_cast<std::ptrdiff_t>(writer.RecordLength()));
}

} // namespace
} // namespace veldra::testing
