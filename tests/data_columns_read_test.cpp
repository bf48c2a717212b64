// A reading that keeps only some columns: they read as in a reading of every column, the others fail.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/DbfFile.h"
#include "data_test_helpers.h"

namespace veldra::testing {
namespace {

using namespace std::string_literals;

// The texts of the columns in every record a walk visits.
std::vector<std::string> Walked(Table& table, const std::vector<std::string>& columns) {
    std::vector<std::string> texts;
    for (table.First(); !table.Eof(); table.Next())
        for (const std::string& column : columns) texts.push_back(TextOf(table, column));
    return texts;
}

TEST(ColumnsRead, KeptColumnsReadAsInAWholeReadingAndTheOthersFail) {
    struct Case {
        const char* name;
        DbfWriter writer;
        std::vector<std::string> read, kept, left;
    };
    DbfWriter memo(
        {{"CODE", 'C', 4}, {"SKIP", 'C', 10}, {"NOTE", 'M', 10}, {"QTY", 'N', 4}, {"WHEN", 'D', 8}},
        DbfVersion::DBase3Memo);
    memo.Add({"A", "skip me", "first memo", "12", "20240131"})
        .Add({"B", "gone", "deleted", "1", ""}, true)
        .Add({"C", "", "", "-3", "19991231"})
        .Add({"D", "x", "last memo", "", "20000229"});
    const DbfWriter fox = VisualFoxProNullsTable();
    for (const Case& c : {Case{"dBase III with memo",
                               memo,
                               {"code", "Note", "QTY", "ABSENT"},
                               {"CODE", "NOTE", "QTY"},
                               {"SKIP", "WHEN"}},
                          Case{"Visual FoxPro nulls", fox, {"NOTE", "QTY"}, {"NOTE", "QTY"}, {"NAME", "RAW"}},
                          Case{"every column",
                               memo,
                               {"CODE", "SKIP", "NOTE", "QTY", "WHEN"},
                               {"CODE", "SKIP", "NOTE", "QTY", "WHEN"},
                               {}}}) {
        SCOPED_TRACE(c.name);
        TableFixture whole(c.writer), some(c.writer);
        whole.Opened();
        some.table.SetColumnsRead(c.read);
        some.Opened();
        EXPECT_EQ(Walked(some.table, c.kept), Walked(whole.table, c.kept));
        some.table.First();
        for (const std::string& column : c.left)
            EXPECT_EQ(FailureOf([&] { TextOf(some.table, column); }),
                      "Table1: Field '" + column + "' is left out of this reading, which cannot be read");
        EXPECT_EQ(FailureOf([&] { TextOf(some.table, "ABSENT"); }), "Table1: Field 'ABSENT' not found");
    }
}

TEST(ColumnsRead, RecordsReadInPartsKeepTheirRunsInOrder) {
    TempDir dir;
    const std::string header = "HEAD";
    std::string file = header, expected = header;
    for (int record = 0; record < 97; ++record) {
        std::string bytes;
        for (int k = 0; k < 9; ++k) bytes += static_cast<char>('a' + (record * 9 + k) % 26);
        file += bytes;
        expected += bytes.substr(0, 1) + bytes.substr(3, 4) + bytes.substr(8, 1);
    }
    WriteFileBytes(dir.Path() / "T.DBF", file);
    const std::vector<dbf::FileBytes::Run> runs{{0, 1}, {3, 4}, {8, 1}};
    for (const std::size_t partBytes :
         {std::size_t{1}, std::size_t{100}, std::size_t{500}, dbf::FileBytes::kPartBytes}) {
        SCOPED_TRACE(partBytes);
        for (const std::size_t count : {std::size_t{97}, std::size_t{120}}) { // 120: more than the file has
            ReadOnlyFile opened;
            std::string why;
            ASSERT_TRUE(opened.Open(dir.Path() / "T.DBF", why)) << why;
            dbf::FileBytes bytes;
            std::size_t read = 0;
            ASSERT_TRUE(bytes.ReadRecords(opened, header, 9, count, runs, read, why, partBytes)) << why;
            EXPECT_EQ(read, 97u);
            EXPECT_EQ(bytes.View(), expected);
        }
    }
}

} // namespace
} // namespace veldra::testing
