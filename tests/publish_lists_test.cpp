// The open repairs and all units lists, and the customer name lookup behind their first column.
#include <filesystem>

#include <gtest/gtest.h>

#include "PublishFixture.h"

namespace veldra::testing {
namespace {

namespace fs = std::filesystem;

// The literals join into one page line, which counts as a single line where a test checks
// LineCount. The link goes to action.htm, while the customer sheets use ZAction.htm.
const std::string kHeader =
    "<TR><TD> Customer </TD><TD> Unit </TD><TD> Cust Ref </TD><TD>Received </TD><TD> OK date "
    "</TD><TD><A HREF=\"action.htm\">Action</A> </TD> <p>";

// Values go into the cells unescaped, and an empty one leaves an empty cell. No blank stands
// before the closing <p>, unlike in the rows of the customer sheets; the pages are compared byte
// for byte, so this matters.
std::string Row(const std::string& customer, const std::string& unit, const std::string& ref,
                const std::string& received, const std::string& ok, const std::string& action) {
    return "<TR><TD>" + customer + "</TD><TD>" + unit + "</TD><TD>" + ref + "</TD><TD>" + received +
           "</TD><TD>" + ok + "</TD><TD>" + action + "</TD><p>";
}

// The two lists use separate tests: the open page takes records whose open status is "O", the all
// page takes those whose returned status is not "R". Neither list contains the other.
TEST(RepairLists, GoldenPagesWhereTheListsDiffer) {
    PublishFixture f;
    f.WriteCustomers({{"C3", "Carter", "UK"}, {"B7", "Baker", "DE"}});
    // The first record is on both pages. The second is on neither, being returned and not open.
    // The third has "o" and "r", which match neither letter, so only the all page lists it. The
    // fourth is open and returned, so only the open page lists it.
    f.WriteRepairs({
        {.code = "C3",
         .unit = "SM 60",
         .ref = "PO-1",
         .ontv = "20261205",
         .ok = "20261207",
         .icode = "51",
         .open = "O"},
        {.code = "B7", .unit = "SD <25>", .ref = "100%", .ontv = "20260101", .icode = "90", .returned = "R"},
        {.code = "B7",
         .unit = "S<T>M",
         .ref = "100% \"x\" &amp;",
         .icode = "12",
         .open = "o",
         .returned = "r"},
        {.code = "C3", .unit = "X&Y", .icode = "0", .open = "O", .returned = "R"},
    });
    f.Open();
    f.Step1({.openRepairs = true, .allRepairs = true});

    EXPECT_EQ(
        f.File("ZOpenRepairs.htm"),
        Page("All Open Repairs", {kHeader, Row("Carter UK", "SM 60", "PO-1", "12/5/2026", "12/7/2026", "51"),
                                  Row("Carter UK", "X&Y", "", "", "", "0")}));
    EXPECT_EQ(f.File("ZAllRepairs.htm"),
              Page("All Units from Customers",
                   {kHeader, Row("Carter UK", "SM 60", "PO-1", "12/5/2026", "12/7/2026", "51"),
                    Row("Baker DE", "S<T>M", "100% \"x\" &amp;", "", "", "12")}));
    EXPECT_EQ(f.File("cust01.txt"), Lines({"B7*Baker DE", "C3*Carter UK"}));
    // The all page is made after the open page, so it is the one left in the buffer.
    EXPECT_EQ(f.pageBuffer.Text(), f.File("ZAllRepairs.htm"));
}

// One letter decides, with its case and without extra characters. " O" is not open, because a
// leading blank is part of the value, and "RR" does not count as returned.
TEST(RepairLists, StatusTextsAreComparedExactly) {
    struct Case {
        std::string status;
        bool open, all; // listed on the open page, on the all page
    };
    const std::vector<Case> cases = {{"O", true, true},   {"o", false, true},  {"OO", false, true},
                                     {"", false, true},   {"R", false, false}, {"r", false, true},
                                     {"RR", false, true}, {" O", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("status '" + c.status + "'");
        PublishFixture f;
        f.WriteCustomers({{"A", "Alpha", "X"}});
        // The same text goes into both status fields, so one record tests both conditions. "R"
        // fails both: it is not "O" for the open page, and it is the one value the all page leaves
        // out.
        f.WriteRepairs({{.code = "A", .open = c.status, .returned = c.status}});
        f.Open();
        f.Step1({.openRepairs = true, .allRepairs = true});
        // Unit "U" and action "1" are what a RepairRow holds when the test does not set them.
        const std::string row = Row("Alpha X", "U", "", "", "", "1");
        EXPECT_EQ(f.File("ZOpenRepairs.htm").find(row) != std::string::npos, c.open);
        EXPECT_EQ(f.File("ZAllRepairs.htm").find(row) != std::string::npos, c.all);
    }
}

// The first column shows the name and country from the customer list, or the bare code when the
// list has no entry for it. Whole pages are compared, so the row order is checked as well.
TEST(RepairLists, LookupFindsTheEntryOfTheExactCode) {
    struct Case {
        const char* what;
        std::vector<CustomerRow> customers;
        std::vector<std::string> codes; // the records, all open
        std::vector<std::string> firstCells;
    };
    // Records come in no particular order, so the lookup must work both forwards and backwards
    // through the sorted list, and again for a code already met, found or not. The star belongs to
    // the match: code A must not take "AB*Name X", and AB must not take "AB-1*Long Y".
    const std::vector<Case> cases = {
        {"B7 before C3",
         {{"B7", "Baker", "UK"}, {"C3", "Carter", "UK"}},
         {"B7", "C3"},
         {"Baker UK", "Carter UK"}},
        {"C3 before B7",
         {{"B7", "Baker", "UK"}, {"C3", "Carter", "UK"}},
         {"C3", "B7"},
         {"Carter UK", "Baker UK"}},
        {"a code without an entry shows the code",
         {{"B7", "Baker", "UK"}},
         {"ZZ", "A0", "B7"},
         {"ZZ", "A0", "Baker UK"}},
        {"case-variant codes each find their own",
         {{"ab", "Lower", "X"}, {"AB", "Upper", "Y"}},
         {"ab", "AB"},
         {"Lower X", "Upper Y"}},
        {"a code met again finds what it found before, with an entry or without",
         {{"B7", "Baker", "UK"}},
         {"ZZ", "B7", "ZZ", "B7"},
         {"ZZ", "Baker UK", "ZZ", "Baker UK"}},
        {"a name with a further star keeps it", {{"S", "Star*Name", "X"}}, {"S"}, {"Star*Name X"}},
        {"an empty list shows the codes", {}, {"Q1", ""}, {"Q1", ""}},
        {"a code that begins a listed code, or is empty, shows itself",
         {{"AB", "Name", "X"}},
         {"A", "", "AB"},
         {"A", "", "Name X"}},
        {"a longer code going on with a low character",
         {{"AB", "Short", "X"}, {"AB-1", "Long", "Y"}},
         {"AB", "AB-1"},
         {"Short X", "Long Y"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PublishFixture f;
        f.WriteCustomers(c.customers);
        std::vector<RepairRow> rows;
        // Every record is open, so each code gives exactly one row.
        for (const std::string& code : c.codes) rows.push_back({.code = code, .open = "O"});
        f.WriteRepairs(rows);
        f.Open();
        f.Step1({.openRepairs = true});
        std::vector<std::string> body = {kHeader};
        for (const std::string& cell : c.firstCells) body.push_back(Row(cell, "U", "", "", "", "1"));
        EXPECT_EQ(f.File("ZOpenRepairs.htm"), Page("All Open Repairs", body));
        // cust01.txt holds the same bytes as cust.txt; it is written when the first record is
        // listed.
        EXPECT_EQ(f.File("cust01.txt"), f.File("cust.txt"));
    }
}

// The only record is not open and is returned, so neither page lists it. Nothing triggers the
// writing of cust01.txt, and a file from an earlier run stays, while both pages are still saved
// with just their column header.
TEST(RepairLists, PageWithoutListedRecordsLeavesCust01Untouched) {
    PublishFixture f;
    f.WriteCustomers({{"A", "Alpha", "X"}});
    f.WriteRepairs({{.code = "A", .returned = "R"}});
    f.Open();
    WriteFileBytes(f.Folder() / "cust01.txt", "earlier");
    f.Step1({.openRepairs = true, .allRepairs = true});
    EXPECT_EQ(f.File("ZOpenRepairs.htm"), Page("All Open Repairs", {kHeader}));
    EXPECT_EQ(f.File("ZAllRepairs.htm"), Page("All Units from Customers", {kHeader}));
    EXPECT_EQ(f.File("cust01.txt"), "earlier");
}

TEST(RepairLists, FailuresStopAtTheirPoint) {
    {
        SCOPED_TRACE("a missing status field fails at the first record");
        PublishFixture f;
        f.WriteCustomers({{"A", "Alpha", "X"}});
        // R_REP_STAT is read for the all page only. The open page is therefore complete and saved
        // before the failure, and the old ZAllRepairs.htm is not replaced.
        f.WriteRepairs({{.code = "A", .open = "O"}}, RepairColumnsWithout("R_REP_STAT"));
        f.Open();
        WriteFileBytes(f.Folder() / "ZAllRepairs.htm", "old");
        EXPECT_EQ(FailureOf([&] { f.Step1({.openRepairs = true, .allRepairs = true}); }),
                  "Table1: Field 'R_REP_STAT' not found");
        EXPECT_TRUE(f.Exists("ZOpenRepairs.htm"));
        EXPECT_EQ(f.File("ZAllRepairs.htm"), "old");
    }
    {
        SCOPED_TRACE("another missing field fails at the first listed record, after cust01.txt");
        PublishFixture f;
        f.WriteCustomers({{"A", "Alpha", "X"}});
        // The first record is not open and is passed over without OK_TO_REP being read. The second
        // is listed: cust01.txt is saved first, then the missing field stops the run.
        f.WriteRepairs({{.code = "A"}, {.code = "A", .open = "O"}}, RepairColumnsWithout("OK_TO_REP"));
        f.Open();
        EXPECT_EQ(FailureOf([&] { f.Step1({.openRepairs = true}); }), "Table1: Field 'OK_TO_REP' not found");
        EXPECT_EQ(f.File("cust01.txt"), Lines({"A*Alpha X"}));
        EXPECT_FALSE(f.Exists("ZOpenRepairs.htm"));
        // Six header lines and one column header make seven. The failed record adds nothing, so a
        // row enters the buffer only when all its fields have been read.
        EXPECT_EQ(f.pageBuffer.LineCount(), 7u); // the header and the column header line
    }
    {
        SCOPED_TRACE("an empty table saves its page even with fields missing");
        PublishFixture f;
        f.WriteCustomers({});
        // Even the status fields are missing here, which does no harm as long as there is no
        // record to read them from.
        f.WriteRepairs({}, {{"CUST_CODE", 'C', 4}});
        f.Open();
        f.Step1({.openRepairs = true, .allRepairs = true});
        EXPECT_EQ(f.File("ZOpenRepairs.htm"), Page("All Open Repairs", {kHeader}));
        EXPECT_FALSE(f.Exists("cust01.txt"));
    }
    {
        SCOPED_TRACE("cust01.txt cannot be created");
        PublishFixture f;
        f.WriteCustomers({{"A", "Alpha", "X"}});
        f.WriteRepairs({{.code = "A", .open = "O"}});
        f.Open();
        WriteFileBytes(f.Folder() / "cust01.txt", "locked");
        // Saving cust01.txt comes before the first row, so a file that cannot be written stops the
        // page before it is saved, and the old content stays.
        fs::permissions(f.Folder() / "cust01.txt", fs::perms::owner_read);
        EXPECT_EQ(FailureOf([&] { f.Step1({.openRepairs = true}); }),
                  SaveFailure("Cannot create file cust01.txt", f.Folder(), "Permission denied"));
        EXPECT_EQ(f.File("cust01.txt"), "locked");
        EXPECT_FALSE(f.Exists("ZOpenRepairs.htm"));
    }
}

} // namespace
} // namespace veldra::testing
