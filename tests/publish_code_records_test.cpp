// The records of each customer code, found by one walk or by a walk split into parts side by side.
#include <algorithm>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "DbfWriter.h"
#include "TestSupport.h"
#include "publish/run/CodeRecords.h"
#include "publish/run/Publication.h"

namespace veldra::testing {
namespace {

using Grouped = std::vector<std::pair<std::string, std::vector<std::size_t>>>;

struct Tables {
    TempDir dir;
    ScopedRegional regional{"en_US"};
    Table repairs{"Table1"};
    Table customers{"Table2"};
    CustomerList list;
    PageBuffer page;

    explicit Tables(const DbfWriter& writer) {
        writer.Write(dir.Path() / "REPAIRS.DBF");
        repairs.SetTableName((dir.Path() / "REPAIRS.DBF").string());
        repairs.Open();
    }
    Publication Run() { return Publication{repairs, customers, list, page, OutputFolder(dir.Path())}; }
};

TEST(GroupRecordsByCode, PartsFindWhatOneWalkFinds) {
    // Codes recur across every part boundary; deleted records lie at the start, the end and in runs.
    const std::vector<std::pair<std::string, bool>> rows = {
        {"B", true},  {"B", false}, {"A", false}, {"C", true},  {"A", false}, {"D", false}, {"B", true},
        {"B", true},  {"B", true},  {"E", false}, {"A", false}, {"D", false}, {"F", false}, {"A", true},
        {"B", false}, {"G", false}, {"C", false}, {"A", false}, {"H", true},  {"D", false}, {"H", true}};
    DbfWriter writer({{"CUST_CODE", 'C', 6}});
    Grouped expected;
    for (std::size_t position = 0; position < rows.size(); ++position) {
        const std::string& code = rows[position].first;
        const bool deleted = rows[position].second;
        writer.Add({code}, deleted);
        if (deleted) continue;
        auto it =
            std::find_if(expected.begin(), expected.end(), [&](const auto& e) { return e.first == code; });
        if (it == expected.end()) it = expected.insert(expected.end(), {code, {}});
        it->second.push_back(position);
    }
    Tables t(writer);
    for (const WalkParts split : {WalkParts{}, WalkParts{1, 2}, WalkParts{1, 3}, WalkParts{2, 5},
                                  WalkParts{1, 8}, WalkParts{1, 40}}) {
        SCOPED_TRACE(std::to_string(split.recordsPerPart) + " records a part, at most " +
                     std::to_string(split.most));
        t.repairs.First();
        const CodeRecords grouped = GroupRecordsByCode(t.Run(), split);
        Grouped found;
        for (const auto& [code, number] : grouped.Codes()) {
            EXPECT_EQ(number, found.size());
            const std::span<const std::uint32_t> records = grouped.Of(code);
            found.emplace_back(code, std::vector<std::size_t>(records.begin(), records.end()));
        }
        EXPECT_EQ(found, expected);
        EXPECT_TRUE(grouped.Of("Z").empty());
        EXPECT_TRUE(t.repairs.Eof()); // left past its end, as after a walk
        t.repairs.Next();
        EXPECT_TRUE(t.repairs.Eof());
    }
}

// The grouping of a walk split into parts, as a list of codes with their records.
Grouped GroupedBy(Tables& t, const WalkParts* split) {
    t.repairs.First();
    const CodeRecords grouped = split ? GroupRecordsByCode(t.Run(), *split) : GroupRecordsByCode(t.Run());
    Grouped found;
    for (const auto& [code, number] : grouped.Codes()) {
        const std::span<const std::uint32_t> records = grouped.Of(code);
        found.emplace_back(code, std::vector<std::size_t>(records.begin(), records.end()));
    }
    return found;
}

TEST(GroupRecordsByCode, AFailureIsTheFirstTheWalkMeets) {
    // Codes kept in a memo column: records 4 and 9 point past the end of the memo file, so their codes
    // read blank, in one walk and in every split alike.
    DbfWriter writer({{"CUST_CODE", 'M', 10}}, DbfVersion::DBase3Memo);
    for (int record = 1; record <= 12; ++record) {
        if (record == 4 || record == 9)
            writer.AddRaw(std::string(6, ' ') + std::to_string(9000 + record));
        else
            writer.Add({"C" + std::to_string(record % 3)});
    }
    Tables t(writer);
    const Grouped oneWalk = GroupedBy(t, nullptr);
    ASSERT_FALSE(oneWalk.empty());
    EXPECT_TRUE(std::any_of(oneWalk.begin(), oneWalk.end(), [](const auto& entry) {
        return entry.first.empty() && entry.second == std::vector<std::size_t>{3, 8};
    }));
    for (const WalkParts split : {WalkParts{1, 2}, WalkParts{1, 4}, WalkParts{1, 12}})
        EXPECT_EQ(GroupedBy(t, &split), oneWalk);

    Tables missing(DbfWriter({{"CODE", 'C', 6}}).Add({"A"}).Add({"B"}).Add({"C"}));
    missing.repairs.First();
    EXPECT_EQ(FailureOf([&] {
                  GroupRecordsByCode(missing.Run(), WalkParts{1, 3});
              }),
              "Table1: Field 'CUST_CODE' not found");
}

} // namespace
} // namespace veldra::testing
