// The table operations: walks, Eof, Last, deleted records, names, the component messages, re-reading.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include "data_test_helpers.h"
#include "platform/FileName.h"

namespace veldra::testing {
namespace {

namespace fs = std::filesystem;

// Runs the operations of Table on small files and checks which record is current, when Eof holds
// and what the messages say. Letters makes the usual table, a CODE and a running QTY with chosen
// records deleted, and Walk collects one field from First to Eof. Several tests change the file
// under an open table: First compares it with what was read and reads it again if it differs, so
// new content shows at the start of a walk and not in the middle. Failed calls are followed by
// reads that show the name, the state and the current record unchanged.
DbfWriter Letters(const std::vector<std::pair<std::string, bool>>& rows) {
    DbfWriter writer({{"CODE", 'C', 4}, {"QTY", 'N', 4, 0}});
    int n = 0;
    for (const auto& [code, deleted] : rows) writer.Add({code, std::to_string(++n)}, deleted);
    return writer;
}

// Begins with First, so a walk also picks up a changed file. It leaves the table at Eof, with the
// last record not deleted still current.
std::vector<std::string> Walk(Table& table, const std::string& field = "CODE") {
    std::vector<std::string> texts;
    for (table.First(); !table.Eof(); table.Next()) texts.push_back(TextOf(table, field));
    return texts;
}

using Texts = std::vector<std::string>;

// Sets a file's write time to the nanosecond, or as near as the system keeps it (std::filesystem sets
// whole seconds on Windows).
void SetWriteTime(const fs::path& path, std::int64_t nanosecondsSince1970) {
#ifdef _WIN32
    // The right to write attributes is enough to set a time, and sharing for reading and writing
    // lets this succeed while others have the file open.
    const HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // In a helper ASSERT leaves only the helper; the calling test goes on with the failure
    // recorded.
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // A FILETIME counts steps of 100 nanoseconds from 1601; the number added is the distance from
    // there to 1970.
    const std::uint64_t ticks =
        static_cast<std::uint64_t>(nanosecondsSince1970 / 100) + 116'444'736'000'000'000;
    const FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    EXPECT_NE(SetFileTime(file, nullptr, nullptr, &time), 0);
    CloseHandle(file);
#else
    // UTIME_OMIT leaves the access time alone. The write time is split into whole seconds and the
    // nanoseconds left over.
    const timespec times[2] = {{0, UTIME_OMIT},
                               {static_cast<time_t>(nanosecondsSince1970 / 1'000'000'000),
                                static_cast<long>(nanosecondsSince1970 % 1'000'000'000)}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
#endif
}

TEST(DataTable, DeletedRecordsAreSkipped) {
    // Deleted records stand at the start, in the middle and at the end, so First, Next and Last
    // each have one to pass over.
    TableFixture fixture(Letters({{"A", true}, {"B", false}, {"C", true}, {"D", false}, {"E", true}}));
    fixture.table.Open();
    EXPECT_EQ(Walk(fixture.table), (Texts{"B", "D"}));
    fixture.table.Last();
    EXPECT_EQ(TextOf(fixture.table, "CODE"), "D");
}

TEST(DataTable, OnlyAnAsteriskMarksDeletion) {
    std::string bytes = Letters({{"A", false}, {"B", false}, {"C", false}}).DbfBytes();
    // The header takes 97 bytes and a record 1 + 4 + 4 = 9, so the deletion flags lie at 97, 106
    // and 115.
    const std::size_t header = 32 + 2 * 32 + 1, record = 9;
    bytes[header] = '#';
    bytes[header + record] = '\0';
    bytes[header + 2 * record] = '*';
    TableFixture fixture(bytes, "T.DBF");
    fixture.table.Open();
    EXPECT_EQ(Walk(fixture.table), (Texts{"A", "B"}));
}

TEST(DataTable, AllDeletedOrNoRecordsGivesEofAtOnce) {
    // To the caller a table whose records are all deleted must look the same as one that has none.
    for (const DbfWriter& writer : {Letters({}), Letters({{"A", true}, {"B", true}})}) {
        TableFixture fixture(writer);
        Table& table = fixture.Opened();
        EXPECT_TRUE(table.Eof());
        table.Next();
        EXPECT_TRUE(table.Eof());
        table.Last();
        EXPECT_TRUE(table.Eof());
        // A walk of an empty table reads no field, so a missing one never fails.
        for (table.First(); !table.Eof(); table.Next()) TextOf(table, "NO_SUCH_FIELD");
    }
}

TEST(DataTable, EofNextAndLast) {
    TableFixture fixture(Letters({{"A", false}, {"B", false}, {"C", false}}));
    Table& table = fixture.Opened();
    EXPECT_FALSE(table.Eof());
    EXPECT_EQ(TextOf(table, "CODE"), "A");
    table.Next();
    table.Next();
    // Standing on the last record is not yet Eof; only the step beyond it is. A loop that tests
    // Eof before each read therefore still sees C.
    EXPECT_FALSE(table.Eof());
    EXPECT_EQ(TextOf(table, "CODE"), "C");
    table.Next(); // from the last record: Eof, and the last record stays current
    EXPECT_TRUE(table.Eof());
    EXPECT_EQ(TextOf(table, "CODE"), "C");
    table.Next(); // at Eof: nothing
    EXPECT_TRUE(table.Eof());
    EXPECT_EQ(TextOf(table, "CODE"), "C");

    table.First();
    EXPECT_EQ(TextOf(table, "CODE"), "A");
    table.Last(); // the last record, and Eof at once
    EXPECT_TRUE(table.Eof());
    EXPECT_EQ(TextOf(table, "CODE"), "C");
    table.Next();
    EXPECT_TRUE(table.Eof());
    EXPECT_EQ(TextOf(table, "CODE"), "C");
    table.First();
    EXPECT_FALSE(table.Eof());
    EXPECT_EQ(TextOf(table, "CODE"), "A");
}

TEST(DataTable, MissingFieldFailsAtItsFirstReadAndKeepsTheRecord) {
    TableFixture fixture(Letters({{"A", false}, {"B", false}}));
    fixture.table.Open(); // no field is checked at open
    Table& table = fixture.table;
    table.First();
    table.Next();
    // The message repeats the name as the caller wrote it, behind the name of the table component.
    EXPECT_EQ(FailureOf([&] { TextOf(table, "Cust_Name"); }), "Table1: Field 'Cust_Name' not found");
    EXPECT_EQ(FailureOf([&] { table.FieldByName("X").AsInteger(); }), "Table1: Field 'X' not found");
    EXPECT_FALSE(table.Eof());
    EXPECT_EQ(TextOf(table, "CODE"), "B");
}

TEST(DataTable, FieldNamesIgnoreLetterCase) {
    TableFixture fixture(Letters({{"A", false}}));
    Table& table = fixture.Opened();
    EXPECT_EQ(TextOf(table, "code"), "A");
    EXPECT_EQ(TextOf(table, "Code"), "A");
    EXPECT_EQ(table.FieldByName("qty").AsInteger(), 1);
}

TEST(DataTable, ClosedTableMessages) {
    TableFixture fixture(Letters({{"A", false}}));
    // A second component on the same file, never opened so far; its own name must begin the
    // messages.
    Table table2("Table2");
    table2.SetTableName(fixture.path.string());
    const std::string closed = "Table2: Cannot perform this operation on a closed dataset";
    EXPECT_FALSE(table2.Active());
    EXPECT_EQ(FailureOf([&] { table2.First(); }), closed);
    EXPECT_EQ(FailureOf([&] { table2.Next(); }), closed);
    EXPECT_EQ(FailureOf([&] { table2.Last(); }), closed);
    EXPECT_EQ(FailureOf([&] { TextOf(table2, "CODE"); }), closed);
    EXPECT_EQ(FailureOf([&] { table2.FieldByName("CODE").AsInteger(); }), closed);
    table2.Close(); // closing a closed table does nothing
    EXPECT_FALSE(table2.Active());

    table2.Open();
    table2.First();
    // The reference is taken while the table is open and outlives the close. Its next read must
    // fail with the message and not reach into records that are gone.
    FieldRef code = table2.FieldByName("CODE");
    EXPECT_EQ(code.AsString(), "A");
    table2.Close();
    EXPECT_EQ(FailureOf([&] { code.Text(); }), closed); // a field kept across the close
}

TEST(DataTable, TableNameWhileOpen) {
    TableFixture fixture(Letters({{"A", false}, {"B", false}}));
    Table& table = fixture.Opened();
    table.Next();
    const std::string name = fixture.path.string();
    table.SetTableName(name); // the same name: nothing changes
    EXPECT_TRUE(table.Active());
    EXPECT_EQ(TextOf(table, "CODE"), "B");

    fs::path other = fixture.path;
    // Names are compared letter by letter, even though files are found without regard to case.
    other.replace_filename("t.dbf"); // another name, if only in letter case
    EXPECT_EQ(FailureOf([&] { table.SetTableName(other.string()); }),
              "Table1: Cannot perform this operation on an open dataset");
    // The refused change leaves the old name, the open state and the current record as they were.
    EXPECT_EQ(table.TableName(), name);
    EXPECT_TRUE(table.Active());
    EXPECT_EQ(TextOf(table, "CODE"), "B");

    table.Open(); // opening an open table does nothing
    EXPECT_EQ(TextOf(table, "CODE"), "B");
    // Once the table is closed, the name refused above is accepted.
    table.SetActive(false);
    EXPECT_FALSE(table.Active());
    table.SetTableName(other.string());
    EXPECT_EQ(table.TableName(), other.string());
}

TEST(DataTable, NameWithoutFolderIsResolvedAtOpenIgnoringLetterCase) {
    TempDir dir;
    Letters({{"A", false}}).Write(dir.Path() / "CUSTOMER.DBF");
    Table table("Table2");
    table.SetTableName("Customer.DBF");
    {
        // The current folder is changed only around Open. What follows the block has to work from
        // the path found there.
        ScopedCurrentDir current(dir.Path());
        table.Open();
    }
    // The folder was taken when the table opened; leaving it changes nothing.
    EXPECT_EQ(table.TableName(), "Customer.DBF");
    // FilePath gives the name as the folder spells it, while TableName keeps the caller's
    // spelling.
    EXPECT_EQ(table.FilePath().filename().string(), "CUSTOMER.DBF");
    table.First();
    EXPECT_EQ(TextOf(table, "CODE"), "A");
}

// Table names are texts in UTF-8 that are made paths whole, never through the system code page: a table
// in a folder of Japanese name opens in a Western code page, and so does one beside a file of such a
// name, which the lookups of its .cpg and memo files pass by.
TEST(DataTable, NamesBeyondTheSystemCodePageOpen) {
    ScopedRegional western("en_US");
    TempDir dir;
    const fs::path folder = dir.Path() / PathOfName("\xE6\x97\xA5\xE6\x9C\xAC"); // 日本
    fs::create_directories(folder);
    WriteFileBytes(folder / PathOfName("\xE8\xA1\xA8.txt"), "x"); // 表.txt
    Letters({{"A", false}}).Write(folder / "REPAIRS.DBF");
    Table table("Table1");
    // Asks in small letters for a file written in capitals, so the folder with the Japanese name
    // must be listed and compared, not merely joined into a path.
    table.SetTableName(NameOfPath(folder / "repairs.dbf"));
    table.Open();
    table.First();
    EXPECT_EQ(TextOf(table, "CODE"), "A");
    EXPECT_EQ(NameOfPath(table.FilePath().parent_path().filename()), "\xE6\x97\xA5\xE6\x9C\xAC");
}

TEST(DataTable, MissingTableFailsWithTheEngineMessageAndStaysClosed) {
    TempDir dir;
    Table table("Table2");
    table.SetTableName("Customer.DBF");
    ScopedCurrentDir current(dir.Path());
    const std::string message = FailureOf([&] { table.Open(); });
    // The path is built from current_path() because it can be spelled differently from dir.Path(),
    // for instance when the temporary folder is reached through a symbolic link.
    EXPECT_EQ(message, "Table does not exist.\nTable: " + (fs::current_path() / "Customer.DBF").string());
    EXPECT_FALSE(table.Active());
    EXPECT_EQ(FailureOf([&] { table.First(); }), "Table2: Cannot perform this operation on a closed dataset");
}

// A FIFO that nobody writes, a device and a folder are refused at once: opening them would wait for
// ever or read what no table holds. A case that waits ends the test program.
TEST(DataTable, TablesThatAreNoRegularFileFailAtOnce) {
    TempDir dir;
    struct Case {
        fs::path path;
        std::string kind;
    };
    std::vector<Case> cases = {{dir.Path() / "FOLDER.DBF", "a folder"}};
    fs::create_directory(cases[0].path);
#ifndef _WIN32
    cases.push_back({dir.Path() / "FIFO.DBF", "a FIFO"});
    ASSERT_EQ(mkfifo(cases.back().path.c_str(), 0600), 0);
    cases.push_back({"/dev/null", "a device"});
#endif
    for (const Case& one : cases) {
        SCOPED_TRACE(one.path.string());
        // Opening with a chosen set of columns is tried as well, so that neither way of reading
        // waits on a FIFO.
        for (const bool someColumns : {false, true}) {
            Table table("Table1");
            table.SetTableName(NameOfPath(one.path));
            if (someColumns) table.SetColumnsRead({"CODE"});
            // The async policy forces a thread of its own. A deferred call would not start until
            // get(), and the time limit could not catch it.
            auto opening = std::async(std::launch::async, [&] { return FailureOf([&] { table.Open(); }); });
            if (opening.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
                std::fprintf(stderr, "opening %s waits\n", one.path.string().c_str());
                // Returning from the test is no way out: the future's destructor waits for the
                // thread, which may never end. _Exit ends the process without running destructors.
                std::_Exit(1);
            }
            EXPECT_EQ(opening.get(), "Not a dBase table.\nIt is not a regular file but " + one.kind +
                                         ".\nTable: " + one.path.string());
            EXPECT_FALSE(table.Active());
        }
    }
}

TEST(DataTable, PositionsAreRecordIndexes) {
    TableFixture fixture(Letters({{"A", false}, {"B", true}, {"C", false}}));
    Table& table = fixture.Opened();
    std::vector<std::size_t> positions;
    for (table.First(); !table.Eof(); table.Next()) positions.push_back(table.Position());
    // Positions count from 0 and include deleted records, so B leaves a gap between 0 and 2.
    EXPECT_EQ(positions, (std::vector<std::size_t>{0, 2}));
    // The walk ended at Eof; a successful MoveTo takes the table out of it again.
    table.MoveTo(0);
    EXPECT_FALSE(table.Eof());
    EXPECT_EQ(TextOf(table, "CODE"), "A");
    table.Next();
    EXPECT_EQ(TextOf(table, "CODE"), "C");
    // This message counts records from 1, so position 1 is "Record 2". The message for a position
    // outside the table gives the position itself; here 0 to 2 exist.
    EXPECT_EQ(FailureOf([&] { table.MoveTo(1); }), "Table1: Record 2 is deleted");
    EXPECT_EQ(FailureOf([&] { table.MoveTo(3); }),
              "Table1: Record position 3 is outside the table's 3 records");
    // Neither failed move has changed the current record.
    EXPECT_EQ(TextOf(table, "CODE"), "C");
}

TEST(DataTable, TruncatedLastRecordIsNotRead) {
    std::string bytes = Letters({{"A", false}, {"B", false}, {"C", false}}).DbfBytes();
    // Of 125 bytes 121 remain. The third record starts at 115 and has only 6 of its 9 bytes, so it
    // is not counted as a record.
    bytes.resize(bytes.size() - 4); // the end marker and three bytes of the last record
    TableFixture fixture(bytes, "T.DBF");
    fixture.table.Open();
    EXPECT_EQ(Walk(fixture.table), (Texts{"A", "B"}));
}

TEST(DataTable, RecordCountIsTheSmallerOfHeaderAndFile) {
    std::string bytes = Letters({{"A", false}, {"B", false}, {"C", false}}).DbfBytes();
    // The header now promises far more records than the file holds, so the file sets the limit.
    // With the count of 2 further down, the header sets it and C is left out.
    PatchLe32(bytes, 4, 0xFFFFFFFFul);
    {
        TableFixture fixture(bytes, "T.DBF");
        fixture.table.Open();
        EXPECT_EQ(Walk(fixture.table), (Texts{"A", "B", "C"}));
    }
    PatchLe32(bytes, 4, 2);
    TableFixture fixture(bytes, "T.DBF");
    fixture.table.Open();
    EXPECT_EQ(Walk(fixture.table), (Texts{"A", "B"}));
}

TEST(DataTable, RecordsStartAtTheHeaderLength) {
    std::string bytes = Letters({{"A", false}, {"B", false}}).DbfBytes();
    const std::size_t header = 32 + 2 * 32 + 1;
    // Put in right after the terminator at offset 96. A reader that started there and ignored the
    // header length would take the padding for records.
    bytes.insert(header, std::string(40, '\x1A')); // padding the header length covers
    PatchLe16(bytes, 8, header + 40);
    TableFixture fixture(bytes, "T.DBF");
    fixture.table.Open();
    EXPECT_EQ(Walk(fixture.table), (Texts{"A", "B"}));
}

TEST(DataTable, ReadAgainWhenTheFileChangedBetweenWalks) {
    TableFixture fixture(Letters({{"A", false}, {"B", false}}));
    Table& table = fixture.table;
    table.Open();
    EXPECT_EQ(Walk(table), (Texts{"A", "B"}));
    // Kept across both readings below. The reference finds its column by name again, even after
    // CODE has moved from first to second place and grown wider.
    FieldRef code = table.FieldByName("CODE");

    // Another program rewrites the table: same size, later write time.
    const auto written = fs::last_write_time(fixture.path);
    Letters({{"X", false}, {"Y", false}}).Write(fixture.path);
    // Set by hand, since the rewrite could otherwise fall so close to the first one that the times
    // would not differ. The size is the same and gives no hint.
    fs::last_write_time(fixture.path, written + std::chrono::seconds(5));
    EXPECT_EQ(Walk(table), (Texts{"X", "Y"}));

    // Records appended, fields laid out anew.
    DbfWriter wider({{"QTY", 'N', 4, 0}, {"CODE", 'C', 6}});
    wider.Add({"1", "P"}).Add({"2", "Q"}).Add({"3", "R"});
    // No write time is set here: three records of 11 bytes instead of two of 9 already change the
    // size.
    wider.Write(fixture.path);
    table.First();
    std::vector<std::string> seen;
    for (; !table.Eof(); table.Next()) seen.push_back(code.AsString());
    EXPECT_EQ(seen, (Texts{"P", "Q", "R"}));
}

TEST(DataTable, ReadAgainWhenTheFileChangedWithinTheSecond) {
    // Read at 12:00:00.1, saved again at 12:00:00.6 with the same size: a write time read to the second
    // would take the table for the one read.
    constexpr std::int64_t kNoon = 1'781'784'000'000'000'000; // 2026-06-18 12:00:00 UTC, in nanoseconds
    TableFixture fixture(Letters({{"A", false}, {"B", false}}));
    // Must come before Open, which notes the write time that later walks compare with.
    SetWriteTime(fixture.path, kNoon + 100'000'000);
    Table& table = fixture.table;
    table.Open();
    EXPECT_EQ(Walk(table), (Texts{"A", "B"}));
    Letters({{"X", false}, {"Y", false}}).Write(fixture.path);
    // Write has just given the file the present time, so the time under test is set after it.
    SetWriteTime(fixture.path, kNoon + 600'000'000);
    EXPECT_EQ(Walk(table), (Texts{"X", "Y"}));
}

TEST(DataTable, FailedReadAgainLeavesTheTableAsItWas) {
    TableFixture fixture(Letters({{"A", false}, {"B", false}}));
    Table& table = fixture.Opened();
    table.Next();
    WriteFileBytes(fixture.path, "short");
    // First finds the file changed and tries to read it. The five bytes are refused, and the
    // failure reaches the caller.
    EXPECT_EQ(FailureOf([&] { table.First(); }),
              "Not a dBase table.\nThe header is shorter than 32 bytes (the file has 5).\nTable: " +
                  fixture.path.string());
    EXPECT_TRUE(table.Active());
    // The new reading replaces the old one only when it succeeds, so B is still current and the
    // walk can go on to its end.
    EXPECT_EQ(TextOf(table, "CODE"), "B");
    table.Next();
    EXPECT_TRUE(table.Eof());
}

TEST(DataTable, FileGoneWhileOpenKeepsWhatWasRead) {
    // As with an open file handle: the table stays on the records it read.
    TableFixture fixture(Letters({{"A", false}, {"B", false}}));
    Table& table = fixture.Opened();
    fs::rename(fixture.path, fixture.dir.Path() / "moved.dbf");
    // First finds no file under the name and goes on with the records in memory; a missing file is
    // a failure only when a closed table is opened.
    EXPECT_EQ(Walk(table), (Texts{"A", "B"}));
    // A new file under the name is read at the next walk.
    Letters({{"N", false}}).Write(fixture.path);
    EXPECT_EQ(Walk(table), (Texts{"N"}));
}

TEST(DataTable, ReadingLeavesTheFileUntouched) {
    DbfWriter writer({{"CODE", 'C', 4}, {"NOTE", 'M', 10}}, DbfVersion::DBase3Memo);
    writer.Add({"A", "first memo"}).Add({"B", "second"}, true);
    TableFixture fixture(writer);
    const fs::path memo = writer.MemoPath(fixture.path);
    // With write permission taken away, an attempt to open the table for writing would normally
    // fail, besides showing in the bytes and times compared below.
    fs::permissions(fixture.path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string bytes = ReadFileBytes(fixture.path), memoBytes = ReadFileBytes(memo);
    // Taken after the permissions were changed and before the table is opened, so a difference can
    // only come from the reading.
    const auto time = fs::last_write_time(fixture.path), memoTime = fs::last_write_time(memo);
    {
        Table& table = fixture.Opened();
        EXPECT_EQ(Walk(table, "NOTE"), (Texts{"first memo"}));
        table.Last();
        table.Close();
    }
    EXPECT_EQ(ReadFileBytes(fixture.path), bytes);
    EXPECT_EQ(ReadFileBytes(memo), memoBytes);
    EXPECT_EQ(fs::last_write_time(fixture.path), time);
    EXPECT_EQ(fs::last_write_time(memo), memoTime);
    // Windows does not delete a read-only file, and the fixture's folder has to be removed at the
    // end.
    fs::permissions(fixture.path, fs::perms::owner_write, fs::perm_options::add);
}

TEST(DataTable, FieldsLeaveOutSystemColumns) {
    DbfWriter writer({{"NAME", 'C', 4, 0, DbfFieldFlag::Nullable},
                      {"_NullFlags", '0', 1, 0, DbfFieldFlag::System | DbfFieldFlag::Binary}},
                     DbfVersion::VisualFoxPro);
    // The flags byte needs a string of explicit length, as a zero byte in a plain literal would
    // end it.
    writer.Add({"ab", std::string(1, '\0')});
    TableFixture fixture(writer);
    Table& table = fixture.Opened();
    // Stops the test here if the count is wrong, because the lines below index the first field.
    ASSERT_EQ(table.Fields().size(), 1u);
    EXPECT_EQ(table.Fields()[0].name, "NAME");
    // NAME is the first nullable column and so has bit 0. The flags column is used for this but
    // cannot be looked up by name.
    EXPECT_EQ(table.Fields()[0].nullBit, 0);
    EXPECT_EQ(FailureOf([&] { TextOf(table, "_NullFlags"); }), "Table1: Field '_NullFlags' not found");
}

} // namespace
} // namespace veldra::testing
