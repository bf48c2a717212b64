// The bundled sample tables, which every newcomer sees first: they read as a repair service's records.
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "data/Table.h"
#include "platform/TextRoutines.h"

namespace veldra::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kSamples = fs::path(VELDRA_SOURCE_DIR) / "samples";

// A date's text in en_US ("M/D/YYYY") as a number that sorts as the dates do; 0 for a blank date.
int DateNumber(std::string_view text) {
    if (text.empty()) return 0;
    const std::size_t first = text.find('/'), second = text.find('/', first + 1);
    const int month = ReadInteger(text.substr(0, first));
    const int day = ReadInteger(text.substr(first + 1, second - first - 1));
    return ReadInteger(text.substr(second + 1)) * 10000 + month * 100 + day;
}

TEST(SampleTables, ReadAsARepairServicesRecords) {
    const ScopedRegional western("en_US");
    Table customers("Table2");
    customers.SetTableName((kSamples / "Customer.DBF").string());
    customers.Open();
    std::set<std::string> codes;
    FieldRef code = customers.FieldByName("CUST_CODE");
    FieldRef name = customers.FieldByName("CUST_NAME");
    FieldRef country = customers.FieldByName("COUNTRY");
    for (customers.First(); !customers.Eof(); customers.Next()) {
        const std::string shown = std::string(name.Text()) + " " + std::string(country.Text());
        SCOPED_TRACE(shown);
        codes.insert(std::string(code.Text()));
        // Every character of a name is in the table's code page, so none is lost on the way to the page.
        EXPECT_EQ(shown.find('?'), std::string::npos);
        EXPECT_FALSE(country.Text().empty());
    }
    EXPECT_EQ(codes.size(), 30u);

    Table repairs("Table1");
    repairs.SetTableName((kSamples / "REPAIRS.DBF").string());
    repairs.Open();
    FieldRef customer = repairs.FieldByName("CUST_CODE");
    FieldRef received = repairs.FieldByName("ONTV_DATE");
    FieldRef approved = repairs.FieldByName("OK_TO_REP");
    FieldRef ready = repairs.FieldByName("REP_DATE");
    FieldRef action = repairs.FieldByName("I_CODE");
    FieldRef open = repairs.FieldByName("O_REP_STAT");
    FieldRef stock = repairs.FieldByName("R_REP_STAT");
    FieldRef price = repairs.FieldByName("UNIT_PRICE");
    const std::set<int> stockGroups = {51, 55, 61, 65, 90};
    int lastReceived = 0, records = 0, stockUnits = 0, openRepairs = 0;
    for (repairs.First(); !repairs.Eof(); repairs.Next(), ++records) {
        SCOPED_TRACE("record " + std::to_string(records));
        // The units are in the order they came in.
        const int on = DateNumber(received.Text());
        EXPECT_GE(on, lastReceived);
        lastReceived = on;
        const int group = ReadInteger(action.Text());
        if (stock.Text() == "R") {
            // A unit of the service's own stock: in a stock group, priced as such a unit sells.
            ++stockUnits;
            EXPECT_EQ(customer.Text(), "STOCK");
            EXPECT_TRUE(stockGroups.contains(group)) << group;
            const double dollars = ReadFloat(price.Text());
            EXPECT_TRUE(dollars == 0 || (dollars >= 60 && dollars <= 3200)) << dollars;
            EXPECT_EQ(open.Text(), "");
            continue;
        }
        // A customer's repair: approved after it came in, ready after that, open until it is ready.
        EXPECT_TRUE(codes.contains(std::string(customer.Text()))) << customer.Text();
        EXPECT_FALSE(stockGroups.contains(group)) << group;
        const int ok = DateNumber(approved.Text()), done = DateNumber(ready.Text());
        if (ok != 0) {
            EXPECT_GE(ok, on);
        }
        if (done != 0) {
            EXPECT_NE(ok, 0);
            EXPECT_GE(done, ok);
        }
        EXPECT_EQ(open.Text() == "O", done == 0);
        openRepairs += open.Text() == "O";
    }
    EXPECT_EQ(records, 400);
    EXPECT_GT(stockUnits, 50);
    EXPECT_GT(openRepairs, 0);
    EXPECT_LT(openRepairs, 40); // the units of the last weeks, not of years ago
}

} // namespace
} // namespace veldra::testing
