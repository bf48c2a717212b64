// The five replacement stock lists.
#include <filesystem>

#include <gtest/gtest.h>

#include "PublishFixture.h"

namespace veldra::testing {
namespace {

namespace fs = std::filesystem;

// The adjacent literals join into one line of the page. The tests compare whole pages, so the
// uneven spaces and the row left without a closing TR tag are part of what is expected.
const std::string kHeader =
    "<TR><TD> - Ref Nbr - </TD>    <TD> - Qty - </TD><TD> - Unit Type - </TD><TD> - Serial - "
    "</TD><TD> - Unit price(USD) - </TD><p>";
// The order matters: FailuresLeaveTheEarlierPages takes a name's index as its page's place in the
// writing order, so a reordered list would break its counts.
const std::vector<std::string> kStockFiles = {"REP_51_Stock.htm", "REP_55_Stock.htm", "REP_61_Stock.htm",
                                              "REP_65_Stock.htm", "REP_90_Stock.htm"};

// Pastes the texts in as they are, with no escaping: the golden page expects "SM <60>" with its
// bare brackets. The caller passes the values as shown, such as "99.007" and "1,500.00", not the
// fields they come from.
std::string Row(const std::string& reference, const std::string& qty, const std::string& unit,
                const std::string& serial, const std::string& price) {
    return "<TR><TD><P ALIGN=\"RIGHT\">" + reference + "</TD><TD><P ALIGN=\"CENTER\">" + qty + "</TD><TD>" +
           unit + "</TD><TD><P ALIGN=\"RIGHT\">" + serial + "</TD><TD><P ALIGN=\"RIGHT\">" + price +
           "</TD>  <p>";
}

// A table with one record per row, all in group 51.
std::string StockPage51(PublishFixture& f, std::vector<RepairRow> rows) {
    // The rows are a copy, so the caller's stay as they were. Whatever group a row had is
    // overwritten, which leaves the other four lists without records.
    for (RepairRow& row : rows) row.icode = "51";
    f.WriteCustomers({});
    f.WriteRepairs(rows);
    f.Open();
    // This step writes all five pages, not only the one returned. EmptyGroupGivesElevenLines
    // relies on that when it reads REP_55 after this call.
    f.Step1({.stock = true});
    return f.File("REP_51_Stock.htm");
}

// Each group gets at least one record that takes a different path through the reference, serial
// and price columns.
TEST(StockLists, GoldenPagesForAllFiveGroups) {
    PublishFixture f;
    f.WriteCustomers({});
    f.WriteRepairs({
        {.mob = "99",
         .unit = "SM <60>",
         .icode = "51",
         .serial = "123",
         .sheet = "7",
         .qty = "2",
         .price = "1500"},
        {.mob = "100",
         .unit = "SM & 80",
         .icode = "51",
         .serial = "0",
         .unitDate = "3/2019",
         .sheet = "12",
         .price = "0.00"},
        {.mob = "5",
         .unit = "SD",
         .icode = "55",
         .serial = "S-1",
         .unitDate = "1/2020",
         .sheet = "123",
         .price = "0.5"},
        {.mob = "6", .unit = "STM", .icode = "61", .serial = "-5", .price = "-3"},
        {.mob = "7", .unit = "STD", .icode = "65", .serial = "$1F", .sheet = "1234", .price = "1234567.891"},
        {.mob = "8", .unit = "Offer", .icode = "90", .serial = "000123", .price = "0.006"},
        {.mob = "9",
         .unit = "Other",
         .icode = "52",
         .price = "x"}, // outside every group: its price is never read
    });
    f.Open();
    f.Step1({.stock = true});
    // The second record comes first because "100.012" sorts before "99.007" as text. Its serial
    // "0" gives way to the unit date, and its price "0.00" becomes "On request".
    EXPECT_EQ(f.File("REP_51_Stock.htm"),
              Page("Servo motor REPlacement Stock",
                   {kHeader, Row("100.012", "1", "SM & 80", "3/2019", "On request"),
                    Row("99.007", "2", "SM <60>", "123", "1,500.00")}));
    EXPECT_EQ(f.File("REP_55_Stock.htm"),
              Page("Servo Drive REPlacement Stock", {kHeader, Row("5.123", "1", "SD", "1/2020", "0.50")}));
    EXPECT_EQ(f.File("REP_61_Stock.htm"),
              Page("Stepper motor REPlacement stock", {kHeader, Row("6.", "1", "STM", "-5", "-3.00")}));
    // A sheet of four characters is kept whole, and the price is rounded to two decimals with its
    // thousands grouped.
    EXPECT_EQ(f.File("REP_65_Stock.htm"), Page("Stepper Drive REPlacement Stock",
                                               {kHeader, Row("7.1234", "1", "STD", "$1F", "1,234,567.89")}));
    EXPECT_EQ(f.File("REP_90_Stock.htm"),
              Page("----- Special offers ----- ", {kHeader, Row("8.", "1", "Offer", "000123", "0.01")}));
    // The pages share one buffer, so after the step it holds the last one written, group 90.
    EXPECT_EQ(f.pageBuffer.Text(), f.File("REP_90_Stock.htm"));
}

// A group without records still gets its page: the frame and the header row, with no row below it.
TEST(StockLists, EmptyGroupGivesElevenLines) {
    PublishFixture f;
    StockPage51(f, {});
    EXPECT_EQ(f.File("REP_55_Stock.htm"), Page("Servo Drive REPlacement Stock", {kHeader}));
    EXPECT_EQ(f.pageBuffer.LineCount(), 11u);
}

// The serial is shown when it reads as a whole number other than zero; otherwise the unit date
// takes its place.
TEST(StockLists, SerialFallsBackToTheUnitDate) {
    // An accepted serial keeps its own text, so leading zeros, a sign or a space survive. "$1F"
    // and "0x1f" count as numbers but "x1f" does not. The last two cases straddle the largest
    // signed 64-bit value.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"0", "UD"},
        {"000", "UD"},
        {"", "UD"},
        {"12A", "UD"},
        {"x1f", "UD"},
        {"-5", "-5"},
        {"$1F", "$1F"},
        {"0x1f", "0x1f"},
        {"000123", "000123"},
        {" 42", " 42"},
        {"+7", "+7"},
        {"9223372036854775807", "9223372036854775807"},
        {"9223372036854775808", "UD"},
    };
    for (const auto& [serial, shown] : cases) {
        SCOPED_TRACE("serial '" + serial + "'");
        PublishFixture f;
        const std::string page = StockPage51(f, {{.serial = serial, .unitDate = "UD"}});
        // The fields a case leaves out take RepairRow's defaults, so only the serial column varies
        // in the expected row.
        EXPECT_NE(page.find(Row("1.", "1", "U", shown, "On request")), std::string::npos) << page;
    }
}

TEST(StockLists, SheetIsPaddedToThreeCharacters) {
    // Shorter sheets are filled with zeros on the left, longer ones are not cut, and an empty one
    // stays empty instead of becoming "000".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"7", "1.007"}, {"12", "1.012"}, {"123", "1.123"}, {"1234", "1.1234"}, {"", "1."}};
    for (const auto& [sheet, reference] : cases) {
        SCOPED_TRACE("sheet '" + sheet + "'");
        PublishFixture f;
        const std::string page = StockPage51(f, {{.sheet = sheet}});
        EXPECT_NE(page.find(Row(reference, "1", "U", "", "On request")), std::string::npos) << page;
    }
}

// Text order puts "100" before "12", since '0' is less than '2', and "12" before "123", its longer
// neighbour. Both records numbered 99 must stay: equal references are not merged.
TEST(StockLists, RowsAreInTextOrder) {
    // Rows out of order are sorted; rows in order already are taken as they were filled.
    for (const std::vector<std::string>& numbers : {std::vector<std::string>{"99", "123", "100", "12", "99"},
                                                   std::vector<std::string>{"100", "12", "123", "99", "99"}}) {
        PublishFixture f;
        std::vector<RepairRow> repairs;
        for (const std::string& number : numbers) repairs.push_back({.mob = number});
        const std::string page = StockPage51(f, repairs);
        EXPECT_EQ(page, Page("Servo motor REPlacement Stock",
                             {kHeader, Row("100.", "1", "U", "", "On request"),
                              Row("12.", "1", "U", "", "On request"), Row("123.", "1", "U", "", "On request"),
                              Row("99.", "1", "U", "", "On request"), Row("99.", "1", "U", "", "On request")}));
    }
}

TEST(StockLists, PricesInTheRegionalForm) {
    struct Case {
        const char* locale;
        std::string price, shown;
    };
    // "On request" depends on the value read, not on the rounded one: -0.004 is not zero, so it is
    // shown as a price, and rounds to "0.00" without a minus sign. In de_DE the comma is the
    // decimal sign both in the field and on the page.
    const std::vector<Case> cases = {
        {"en_US", "1500", "1,500.00"}, {"en_US", "0", "On request"}, {"en_US", " 0.00 ", "On request"},
        {"en_US", "-0.004", "0.00"},   {"en_US", "1E3", "1,000.00"}, {"de_DE", "1234567,891", "1.234.567,89"},
        {"de_DE", "0,5", "0,50"},      {"de_DE", "-3", "-3,00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " price '" + c.price + "'");
        PublishFixture f(c.locale);
        const std::string page = StockPage51(f, {{.price = c.price}});
        EXPECT_NE(page.find(Row("1.", "1", "U", "", c.shown)), std::string::npos) << page;
    }
}

// A fractional I_CODE is rounded to a whole number, halves to the even one: 51.5 and 52.5 both
// give 52, so only the record with 51.0 belongs in this list.
TEST(StockLists, GroupFromANumberWithAFraction) {
    PublishFixture f;
    f.WriteCustomers({});
    DbfWriter table({{"I_CODE", 'N', 6, 1},
                     {"SERIAL", 'C', 4},
                     {"UNIT_DATE", 'C', 4},
                     {"SHEET", 'C', 3},
                     {"MOB_NBR", 'C', 4},
                     {"UNIT_TYPE", 'C', 4},
                     {"QUANTITY", 'C', 4},
                     {"UNIT_PRICE", 'C', 6},
                     {"CUST_CODE", 'C', 4}});
    // The values follow the column order above, so the letter is the MOB_NBR by which the page is
    // searched.
    table.Add({"51.0", "", "", "", "A", "", "", "1", ""});
    table.Add({"51.5", "", "", "", "B", "", "", "1", ""});
    table.Add({"52.5", "", "", "", "C", "", "", "1", ""});
    table.Add({"50.5", "", "", "", "D", "", "", "1", ""});
    table.Write(f.RepairPath());
    f.Open();
    f.Step1({.stock = true});
    const std::string page = f.File("REP_51_Stock.htm");
    // The reference cell is the number, a dot and the sheet, here empty, so this finds the letter
    // only at the start of a reference.
    EXPECT_NE(page.find(">A."), std::string::npos);
    EXPECT_EQ(page.find(">B."), std::string::npos);
    EXPECT_EQ(page.find(">C."), std::string::npos);
    EXPECT_EQ(page.find(">D."), std::string::npos); // 50.5 goes to the even neighbour, 50
}

TEST(StockLists, FailuresLeaveTheEarlierPages) {
    struct Case {
        const char* what;
        std::vector<RepairRow> rows;
        // Empty means the fixture's usual columns.
        std::vector<DbfColumn> columns;
        std::string message;
        std::size_t pagesWritten; // of the five
    };
    // Prices and most fields are read only as their own group's page is composed, so the failing
    // group's place gives the count. A bad price in group 65, the fourth, leaves three new pages;
    // a missing SHEET passes the empty groups 51 and 55 and fails at 61, leaving two. I_CODE is
    // needed to sort records into groups, so its failures come before the first page.
    const std::vector<Case> cases = {
        {"I_CODE that is no whole number fails in the first walk",
         {{.icode = "51"}, {.icode = "x"}},
         {},
         "'x' is not a valid integer value",
         0},
        {"a bad price in group 65",
         {{.icode = "51"}, {.icode = "65", .price = "1,5"}},
         {},
         "'1,5' is not a valid floating point value",
         3},
        {"a blank price", {{.icode = "55", .price = ""}}, {}, "'' is not a valid floating point value", 1},
        {"a missing I_CODE",
         {{.icode = "51"}},
         RepairColumnsWithout("I_CODE"),
         "Table1: Field 'I_CODE' not found",
         0},
        {"a missing SHEET at the group's first record",
         {{.icode = "61"}},
         RepairColumnsWithout("SHEET"),
         "Table1: Field 'SHEET' not found",
         2},
        {"UNIT_DATE only when the serial needs it",
         {{.icode = "51", .serial = "5"}, {.icode = "55", .serial = "0"}},
         RepairColumnsWithout("UNIT_DATE"),
         "Table1: Field 'UNIT_DATE' not found",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PublishFixture f;
        f.WriteCustomers({});
        if (c.columns.empty())
            f.WriteRepairs(c.rows);
        else
            f.WriteRepairs(c.rows, c.columns);
        f.Open();
        // The old content lets a page that was not reached be told from one written anew.
        for (const std::string& name : kStockFiles) WriteFileBytes(f.Folder() / name, "old");
        EXPECT_EQ(FailureOf([&] { f.Step1({.stock = true}); }), c.message);
        for (std::size_t i = 0; i < kStockFiles.size(); ++i) {
            // Checks both directions: pages before the failure must have changed, and the failing
            // page and those after it must still hold their old bytes.
            EXPECT_EQ(f.File(kStockFiles[i]) != "old", i < c.pagesWritten) << kStockFiles[i];
        }
    }
}

} // namespace
} // namespace veldra::testing
