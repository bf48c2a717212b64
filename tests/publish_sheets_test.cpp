// The customer repair sheets (Step 2).
#include <filesystem>

#include <gtest/gtest.h>

#include "PublishFixture.h"
#include "platform/RegionalSettings.h"

namespace veldra::testing {
namespace {

namespace fs = std::filesystem;

// Compared with the repair lists, the first column is the repair number and not the customer,
// Ready is an extra column, and the link goes to ZAction.htm.
const std::string kHeader =
    "<TR><TD> Rep Nbr </TD><TD> Unit </TD><TD> Cust Ref </TD><TD>Received </TD><TD> OK date "
    "</TD><TD> Ready </TD><TD><A HREF=\"ZAction.htm\">Action</A> </TD> <p>";

// The defaults match a RepairRow whose other fields are not set: empty reference and dates, action
// "1". A blank stands before the closing <p>, which the rows of the repair lists do not have.
std::string Row(const std::string& mob, const std::string& unit, const std::string& ref = "",
                const std::string& received = "", const std::string& ok = "", const std::string& ready = "",
                const std::string& action = "1") {
    return "<TR><TD>" + mob + "</TD><TD>" + unit + "</TD><TD>" + ref + "</TD><TD>" + received + "</TD><TD>" +
           ok + "</TD><TD>" + ready + "</TD><TD>" + action + "</TD> <p>";
}

// The list order ignores letter case: B7 comes last, although in byte order the small letters of
// "ab" would follow it. Step2 writes one sheet for each entry in that order.
TEST(CustomerSheets, GoldenSheetsInListOrder) {
    PublishFixture f;
    f.WriteCustomers({{"B7", "Baker & Co", "UK"},
                      {"ab", "Lower", "X"},
                      {"AB", "Upper", "Y"},
                      {"", "Nobody", "Z"},
                      {"A*B", "Starred", "W"}});
    f.WriteRepairs({
        {.code = "B7",
         .mob = "101",
         .unit = "SM <60>",
         .ref = "PO 1",
         .ontv = "20261205",
         .ok = "20261206",
         .rep = "20261210",
         .icode = "51"},
        {.code = "AB", .mob = "102", .unit = "SD"},
        {.code = "ab", .mob = "103", .unit = "STM"},
        {.code = "B7", .mob = "104", .unit = "STD", .icode = "90"},
        {.code = "", .mob = "105", .unit = "Blank"},
        {.code = "A*B", .mob = "106", .unit = "Star"},
        {.code = "A", .mob = "107", .unit = "A alone"},
    });
    f.Open();
    // Step1 has to run first, because Step2 takes its customers from the list that Step1 fills.
    f.Step1();
    f.Step2();

    EXPECT_EQ(f.File("ZB7.htm"),
              Page("Repairs of Baker & Co UK",
                   {kHeader, Row("101", "SM <60>", "PO 1", "12/5/2026", "12/6/2026", "12/10/2026", "51"),
                    Row("104", "STD", "", "", "", "", "90")}));
    // ZAB.htm and Zab.htm differ only in letter case, so this test needs a file system that keeps
    // such names apart.
    EXPECT_EQ(f.File("ZAB.htm"), Page("Repairs of Upper Y", {kHeader, Row("102", "SD")}));
    EXPECT_EQ(f.File("Zab.htm"), Page("Repairs of Lower X", {kHeader, Row("103", "STM")}));
    // An empty code is a customer like the others: its sheet is named by the Z alone and lists the
    // records with a blank code.
    EXPECT_EQ(f.File("Z.htm"), Page("Repairs of Nobody Z", {kHeader, Row("105", "Blank")}));
    // A code with a star names the sheet by its text before the star and lists that text's records.
    EXPECT_EQ(f.File("ZA.htm"), Page("Repairs of B*Starred W", {kHeader, Row("107", "A alone")}));
    // The last sheet in list order stays in the page buffer.
    EXPECT_EQ(f.pageBuffer.Text(), f.File("ZB7.htm"));
    EXPECT_TRUE(f.repairs.Eof());
}

// Without Step1 the list is empty even though the table has a repair. Step2 then leaves the page
// buffer alone too, and does not clear it.
TEST(CustomerSheets, EmptyListWritesNothing) {
    PublishFixture f;
    f.WriteCustomers({});
    f.WriteRepairs({{.code = "A"}});
    f.Open();
    f.pageBuffer.Add("kept");
    f.Step2();
    EXPECT_TRUE(f.OutputFiles().empty());
    EXPECT_EQ(f.pageBuffer.Text(), "kept\r\n");
}

TEST(CustomerSheets, SheetOfACodeNoLongerInTheTable) {
    PublishFixture f;
    f.WriteCustomers({{"A", "Alpha", "X"}});
    f.WriteRepairs({{.code = "A"}});
    f.Open();
    f.Step1();
    // The entry is in neither table. Step2 trusts the list, takes the title from the text after
    // the star and saves a sheet without rows.
    f.customerList.Add("GONE*Old customer");
    WriteFileBytes(f.Folder() / "ZOLD.htm", "stays");
    f.Step2();
    EXPECT_EQ(f.File("ZGONE.htm"), Page("Repairs of Old customer", {kHeader}));
    // Step2 does not delete sheets of customers who are no longer listed.
    EXPECT_EQ(f.File("ZOLD.htm"), "stays");
}

TEST(CustomerSheets, RunTwiceGivesTheSameFiles) {
    PublishFixture f;
    f.WriteCustomers({{"A", "Alpha", "X"}, {"B", "Beta", "Y"}});
    f.WriteRepairs({{.code = "B", .mob = "1"}, {.code = "A", .mob = "2"}, {.code = "B", .mob = "3"}});
    f.Open();
    f.Step1();
    f.Step2();
    const std::string a = f.File("ZA.htm"), b = f.File("ZB.htm");
    f.Step2();
    EXPECT_EQ(f.File("ZA.htm"), a);
    EXPECT_EQ(f.File("ZB.htm"), b);
    // Every sheet goes through the repair table from its start, so B finds records 1 and 3 in
    // table order, although the sheet for A had already read to the end.
    EXPECT_EQ(b, Page("Repairs of Beta Y", {kHeader, Row("1", "U"), Row("3", "U")}));
}

TEST(CustomerSheets, FailuresStopAtTheirSheet) {
    {
        SCOPED_TRACE("a missing CUST_CODE fails before the first sheet is written");
        PublishFixture f;
        // The entry is added by hand, because Step1 would itself fail on the missing CUST_CODE.
        f.customerList.Add("A*Alpha X");
        f.WriteCustomers({});
        f.WriteRepairs({{.code = "A"}}, RepairColumnsWithout("CUST_CODE"));
        f.Open();
        EXPECT_EQ(FailureOf([&] { f.Step2(); }), "Table1: Field 'CUST_CODE' not found");
        EXPECT_TRUE(f.OutputFiles().empty());
        // The six header lines and the column header are already in the buffer when the field is
        // looked up.
        EXPECT_EQ(f.pageBuffer.LineCount(), 7u);
    }
    {
        SCOPED_TRACE("another missing field fails at the first sheet with a matching record");
        PublishFixture f;
        f.WriteCustomers({{"A", "Alpha", "X"}, {"B", "Beta", "Y"}, {"C", "Gamma", "Z"}});
        f.WriteRepairs({{.code = "B"}, {.code = "C"}, {.code = "A"}}, RepairColumnsWithout("REP_DATE"));
        f.Open();
        f.Step1();
        // "0*Nobody" goes first and has no records, so REP_DATE is not needed and Z0.htm is saved.
        // A is next and fails, which keeps its old file, and B is never reached.
        f.customerList.entries.insert(f.customerList.entries.begin(), "0*Nobody");
        WriteFileBytes(f.Folder() / "ZA.htm", "old");
        EXPECT_EQ(FailureOf([&] { f.Step2(); }), "Table1: Field 'REP_DATE' not found");
        EXPECT_TRUE(f.Exists("Z0.htm"));
        EXPECT_EQ(f.File("ZA.htm"), "old");
        EXPECT_FALSE(f.Exists("ZB.htm"));
    }
    {
        SCOPED_TRACE("a code that would leave the output folder");
        // The last code holds a tab between M and "here". Step1 accepts all four codes; only
        // saving the sheet fails, after ZA.htm and before the sheet for Z.
        for (const std::string code : {"M/../../up", "M/b", "M\\b", "M\there"}) {
            PublishFixture f;
            f.WriteCustomers({{"A", "Alpha", "X"}, {code, "Unsafe", "Y"}, {"Z", "Zed", "W"}});
            f.WriteRepairs({{.code = "A"}, {.code = code}, {.code = "Z"}});
            f.Open();
            f.Step1();
            EXPECT_EQ(FailureOf([&] { f.Step2(); }),
                      SaveFailure("Cannot create file Z" + code + ".htm", f.Folder(), "Invalid argument"));
            EXPECT_EQ(f.OutputFiles(), (std::vector<std::string>{"ZA.htm", "ZRepIndex.htm", "cust.txt"}));
            // From the output folder, "ZM/../../up.htm" would lead to up.htm in the parent folder,
            // so that is where a stray file would appear.
            EXPECT_FALSE(fs::exists(f.Folder().parent_path() / "up.htm"));
        }
    }
}

TEST(CustomerSheets, FileNamesAreStoredInUtf8) {
    PublishFixture f;
    // The literal is split because a hex escape takes every hex digit that follows, so "\xDC1"
    // would be read as one character.
    const std::string code = "\xDC"
                             "1"; // "Ü1" in the system code page
    f.WriteCustomers({{code, "Umlaut", "DE"}});
    f.WriteRepairs({{.code = code}});
    f.Open();
    f.Step1();
    f.Step2();
    // The file name is converted, so byte DC becomes C3 9C on disk, while the link in the page
    // keeps the single code page byte.
    EXPECT_TRUE(fs::exists(f.Folder() / fs::path(u8"ZÜ1.htm")));
    EXPECT_NE(f.File("ZRepIndex.htm")
                  .find("<A HREF=\"Z\xDC"
                        "1.htm\">"),
              std::string::npos);
}

} // namespace
} // namespace veldra::testing
