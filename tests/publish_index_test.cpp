// The customer index: the customer list, "cust.txt" and "ZRepIndex.htm".
#include <filesystem>

#include <gtest/gtest.h>

#include "PublishFixture.h"
#include "platform/FileTime.h"
#include "platform/TextRoutines.h"

namespace veldra::testing {
namespace {

namespace fs = std::filesystem;

// The title reads the write time of the table file itself, so a test has to build it while the
// file still stands as the run saw it. Two blanks separate the comma from the stamp.
std::string IndexTitle(const fs::path& table) {
    return "Repairs Index File, updated  " + FormatDateTime(FileAgeLocal(table));
}

// The code becomes the name of the sheet that Step2 writes, so AB1 links to ZAB1.htm. Here "name"
// is the rest of a list entry after its first star, country included, and it goes in as it is,
// without HTML escaping.
std::string Link(const std::string& code, const std::string& name) {
    return "<P><A HREF=\"Z" + code + ".htm\"><FONT SIZE=\"4\">" + name + "</FONT></A></P>";
}

// Sets a file's last-write time to a local date and time.
void SetLocalWriteTime(const fs::path& path, int year, int month, int day, int hour, int minute, int second) {
    // std::tm counts years from 1900 and months from 0, so December 2026 is stored as 126 and 11.
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // A negative value lets mktime work out whether summer time applies on that date. Zero would
    // claim standard time and shift a summer date by an hour.
    local.tm_isdst = -1;
    // The file clock may count from another epoch than the system clock, so the time is converted
    // and not copied as a number.
    fs::last_write_time(path, fs::file_time_type::clock::from_sys(
                                  std::chrono::system_clock::from_time_t(std::mktime(&local))));
}

// Seven records give four entries: ABC and B7 occur twice but are listed once, NOCUST has no
// customer, and ZZ has no repair. AB stands twice in the customer table, and its first row
// supplies the name.
TEST(CustomerIndex, WritesTheListAndTheIndexPage) {
    PublishFixture f;
    f.WriteCustomers({{"B7", "Baker & Co", "UK"},
                      {"AB1", "Smith Ltd", "UK"},
                      {"ABC", "Müller <GmbH>", "DE"},
                      {"AB", "First*Star", "FR"},
                      {"AB", "Second AB", "IT"},
                      {"ZZ", "Unused", "NL"}});
    f.WriteRepairs({{.code = "ABC"},
                    {.code = "B7"},
                    {.code = "AB"},
                    {.code = "ABC"},
                    {.code = "NOCUST"},
                    {.code = "AB1"},
                    {.code = "B7"}});
    f.Open();
    f.Step1();

    // An entry is code, star, name, blank, country. The list is sorted although the records are
    // not: AB comes before AB1 and ABC because the star ranks below digits and letters.
    EXPECT_EQ(f.File("cust.txt"),
              Lines({"AB*First*Star FR", "AB1*Smith Ltd UK", "ABC*Müller <GmbH> DE", "B7*Baker & Co UK"}));
    // The entry "AB*First*Star FR" is split at its first star only, so the later star stays in the
    // link text. "Müller <GmbH>" reaches the page unescaped.
    EXPECT_EQ(f.File("ZRepIndex.htm"),
              Page(IndexTitle(f.RepairPath()), {"<FONT SIZE=\"4\"></FONT>", "  ", Link("AB", "First*Star FR"),
                                                Link("AB1", "Smith Ltd UK"), Link("ABC", "Müller <GmbH> DE"),
                                                Link("B7", "Baker & Co UK")}));
    EXPECT_EQ(f.pageBuffer.Text(), f.File("ZRepIndex.htm"));
    EXPECT_TRUE(f.repairs.Eof());
    EXPECT_TRUE(f.customers.Eof());
    // The expected names are in byte order, where a capital Z comes before a small c.
    EXPECT_EQ(f.OutputFiles(), (std::vector<std::string>{"ZRepIndex.htm", "cust.txt"}));
}

// Two of the twelve lines are the body lines passed to Page below; the other ten are the frame
// around them. cust.txt is still written, with no bytes in it.
TEST(CustomerIndex, EmptyRepairTableGivesTwelveLinesAndAnEmptyList) {
    PublishFixture f;
    f.WriteCustomers({{"A", "Alpha", "UK"}});
    f.WriteRepairs({}, {{"OTHER", 'C', 4}}); // no CUST_CODE, but no record reads it
    f.Open();
    f.Step1();
    EXPECT_EQ(f.File("cust.txt"), "");
    EXPECT_EQ(f.pageBuffer.LineCount(), 12u);
    EXPECT_EQ(f.File("ZRepIndex.htm"), Page(IndexTitle(f.RepairPath()), {"<FONT SIZE=\"4\"></FONT>", "  "}));
}

// Each case gives the customer table, the repair codes in record order, and the list that must
// result. The list is checked both in memory and as saved, so an error in either form shows up.
TEST(CustomerIndex, CodesAreComparedExactly) {
    struct Case {
        const char* what;
        std::vector<CustomerRow> customers;
        std::vector<std::string> codes;
        std::vector<std::string> list;
    };
    // Order matters within a case. With records E then D, the search for E passes both D rows
    // before D is asked for, and "First" must still win over "Second". Three records with an empty
    // code must give one entry, not three. Trailing blanks cannot count, because a DBF character
    // field is itself padded with blanks.
    const std::vector<Case> cases = {
        {"case-differing codes are different customers, ordered by their names",
         {{"ab", "Zeta", "X"}, {"AB", "Alpha", "X"}},
         {"ab", "AB"},
         {"AB*Alpha X", "ab*Zeta X"}},
        {"a code is not found under another letter case", {{"ab", "Lower", "X"}}, {"AB"}, {}},
        {"trailing blanks of a code are not kept", {{"A", "Alpha", "X"}}, {"A  "}, {"A*Alpha X"}},
        {"an empty code is looked up once", {{"", "Nobody", "X"}}, {"", "", ""}, {"*Nobody X"}},
        {"a code with a star splits at its first star", {{"A*B", "Name", "X"}}, {"A*B"}, {"A*B*Name X"}},
        {"an empty name and country leave a blank", {{"E", "", ""}}, {"E"}, {"E* "}},
        {"only the first customer of a code counts",
         {{"D", "First", "X"}, {"D", "Second", "Y"}},
         {"D"},
         {"D*First X"}},
        {"the first customer of a code counts when a scan for another code passed both",
         {{"D", "First", "X"}, {"D", "Second", "Y"}, {"E", "Echo", "Z"}},
         {"E", "D"},
         {"D*First X", "E*Echo Z"}},
        {"a shorter code is its own customer",
         {{"ABC", "Long", "X"}, {"AB", "Short", "X"}},
         {"ABC", "AB"},
         {"AB*Short X", "ABC*Long X"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new fixture for each case keeps the tables, list and files of one case out of the
        // next.
        PublishFixture f;
        f.WriteCustomers(c.customers);
        std::vector<RepairRow> rows;
        for (const std::string& code : c.codes) rows.push_back({.code = code});
        f.WriteRepairs(rows);
        f.Open();
        f.Step1();
        EXPECT_EQ(f.customerList.entries, c.list);
        EXPECT_EQ(f.File("cust.txt"), Lines(c.list));
    }
}

// The entry is "A*B*Name X". Split at the first star it gives the code A and the text "B*Name X",
// so the link leads to ZA.htm, the same name Step2 gives that sheet.
TEST(CustomerIndex, StarInCodeShapesTheLink) {
    PublishFixture f;
    f.WriteCustomers({{"A*B", "Name", "X"}});
    f.WriteRepairs({{.code = "A*B"}});
    f.Open();
    f.Step1();
    EXPECT_NE(f.File("ZRepIndex.htm").find(Link("A", "B*Name X")), std::string::npos);
}

TEST(CustomerIndex, MidnightStampIsTheDateAlone) {
    PublishFixture f;
    f.WriteCustomers({});
    f.WriteRepairs({});
    // This has to come after WriteRepairs, since writing the table would renew the time, and
    // before Step1, which puts it in the title.
    SetLocalWriteTime(f.RepairPath(), 2026, 12, 5, 0, 0, 0);
    f.Open();
    f.Step1();
    // The closing tag directly after the year proves that no 0:00:00 follows the date.
    EXPECT_NE(f.File("ZRepIndex.htm").find("<TITLE>Repairs Index File, updated  12/5/2026</TITLE>\r\n"),
              std::string::npos);
}

TEST(CustomerIndex, StampShowsTheTimeInTheRegionalForm) {
    // The fixture's locale decides the form of the stamp: here day first with dots and padded to
    // two digits, where the default one gives 12/5/2026.
    PublishFixture f("de_DE");
    f.WriteCustomers({});
    f.WriteRepairs({});
    SetLocalWriteTime(f.RepairPath(), 2026, 12, 5, 15, 7, 9);
    f.Open();
    f.Step1();
    // An odd second is truncated to the even one below.
    EXPECT_NE(f.File("ZRepIndex.htm").find("<TITLE>Repairs Index File, updated  05.12.2026 15:07:08</TITLE>"),
              std::string::npos);
}

// Step1 works in a fixed order: build the list, save cust.txt, fill the page buffer, save the
// index page. Each block breaks one stage and checks that earlier results stand and later ones
// were not begun.
TEST(CustomerIndex, FailuresStopAtTheirPoint) {
    {
        SCOPED_TRACE("the repair table lacks CUST_CODE");
        PublishFixture f;
        f.WriteCustomers({{"A", "Alpha", "X"}});
        f.WriteRepairs({{.code = "A"}}, RepairColumnsWithout("CUST_CODE"));
        f.Open();
        EXPECT_EQ(FailureOf([&] { f.Step1(); }), "Table1: Field 'CUST_CODE' not found");
        EXPECT_TRUE(f.OutputFiles().empty());
    }
    {
        SCOPED_TRACE("the customer table lacks COUNTRY: fails at the first match");
        PublishFixture f;
        DbfWriter customers({{"CUST_CODE", 'C', 4}, {"CUST_NAME", 'C', 10}});
        customers.Add({"B", "Beta"});
        customers.Write(f.Folder() / "Customer.DBF");
        // Record A matches no customer, so COUNTRY is not needed for it. Record B matches and
        // fails there, before any entry has been added.
        f.WriteRepairs({{.code = "A"}, {.code = "B"}});
        f.Open();
        EXPECT_EQ(FailureOf([&] { f.Step1(); }), "Table2: Field 'COUNTRY' not found");
        EXPECT_TRUE(f.customerList.entries.empty());
        EXPECT_TRUE(f.OutputFiles().empty());
    }
    {
        SCOPED_TRACE("an empty customer table reads no field");
        PublishFixture f;
        DbfWriter customers({{"OTHER", 'C', 4}});
        customers.Write(f.Folder() / "Customer.DBF");
        f.WriteRepairs({{.code = "A"}});
        f.Open();
        f.Step1();
        EXPECT_EQ(f.File("cust.txt"), "");
    }
    {
        SCOPED_TRACE("the customer table is closed");
        PublishFixture f;
        f.WriteCustomers({});
        f.WriteRepairs({{.code = "A"}});
        // The repair table is opened by hand in place of f.Open(), which leaves the customer table
        // closed.
        f.repairs.SetTableName(f.RepairPath().string());
        f.repairs.Open();
        EXPECT_EQ(FailureOf([&] { f.Step1(); }), "Table2: Cannot perform this operation on a closed dataset");
        EXPECT_TRUE(f.OutputFiles().empty());
    }
    {
        SCOPED_TRACE("cust.txt cannot be replaced");
        PublishFixture f;
        f.WriteCustomers({{"A", "Alpha", "X"}});
        f.WriteRepairs({{.code = "A"}});
        f.Open();
        // This line shows whether the page buffer was touched: it must survive, because saving
        // cust.txt comes before the page is composed.
        f.pageBuffer.Add("previous page");
        WriteFileBytes(f.Folder() / "cust.txt", "old");
        fs::permissions(f.Folder() / "cust.txt", fs::perms::owner_read);
        EXPECT_EQ(FailureOf([&] { f.Step1(); }),
                  SaveFailure("Cannot create file cust.txt", f.Folder(), "Permission denied"));
        EXPECT_EQ(f.File("cust.txt"), "old");
        // The list in memory is already complete when saving fails, so after this error it is
        // newer than the file on disk.
        EXPECT_EQ(f.customerList.entries, std::vector<std::string>{"A*Alpha X"});
        EXPECT_EQ(f.pageBuffer.Text(), "previous page\r\n");
        EXPECT_FALSE(f.Exists("ZRepIndex.htm"));
    }
    {
        SCOPED_TRACE("the repair table's file is gone");
        PublishFixture f;
        f.WriteCustomers({{"A", "Alpha", "X"}});
        f.WriteRepairs({{.code = "A"}});
        f.Open();
        // The table is already open and can still be read after the rename, so cust.txt comes out
        // right. Only the title needs the file under its old name, and its stamp fails before the
        // buffer receives a line.
        fs::rename(f.RepairPath(), f.Folder() / "moved.dbf");
        EXPECT_EQ(FailureOf([&] { f.Step1(); }), "Invalid argument to date encode");
        EXPECT_EQ(f.File("cust.txt"), Lines({"A*Alpha X"}));
        EXPECT_TRUE(f.pageBuffer.Empty());
        EXPECT_FALSE(f.Exists("ZRepIndex.htm"));
    }
}

// The first run leaves both tables at their end and the list filled. The second must therefore
// rewind the tables and rebuild the list, or entries would be missing or doubled.
TEST(CustomerIndex, RunsAgainFromNothing) {
    PublishFixture f;
    f.WriteCustomers({{"A", "Alpha", "X"}, {"B", "Beta", "Y"}});
    f.WriteRepairs({{.code = "B"}, {.code = "A"}});
    f.Open();
    f.Step1();
    const std::string first = f.File("ZRepIndex.htm");
    f.Step1();
    EXPECT_EQ(f.File("ZRepIndex.htm"), first);
    EXPECT_EQ(f.customerList.entries, (std::vector<std::string>{"A*Alpha X", "B*Beta Y"}));
}

} // namespace
} // namespace veldra::testing
