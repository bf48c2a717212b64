// The largest headers the formats allow, and header and memo words far beyond the file: each table opens
// and reads, or fails cleanly, without allocating what the word claims.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "DbfWriter.h"
#include "TestSupport.h"
#include "data/Table.h"
#include "platform/Failure.h"

#if defined(__SANITIZE_ADDRESS__)
#define VELDRA_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELDRA_ADDRESS_SANITIZER 1
#endif
#endif

namespace veldra::testing {
namespace {

namespace fs = std::filesystem;

// Every field text of every record, each as its length, ":" and the text, then the failure if one
// stopped the reading.
std::string ReadEverything(const fs::path& path) {
    std::string read;
    Table table("Table1");
    table.SetTableName(path.string());
    try {
        table.Open();
        for (table.First(); !table.Eof(); table.Next()) {
            for (const FieldDef& field : table.Fields()) {
                const std::string text = table.FieldByName(field.name).AsString();
                read += std::to_string(text.size()) + ":" + text + "\n";
            }
            read += "--\n";
        }
    } catch (const Failure& failure) {
        read += std::string("failure: ") + failure.what();
    }
    return read;
}

std::string Expected(const std::vector<std::vector<std::string>>& records, const std::string& failure = {}) {
    std::string read;
    for (const auto& record : records) {
        for (const std::string& text : record) read += std::to_string(text.size()) + ":" + text + "\n";
        read += "--\n";
    }
    if (!failure.empty()) read += "failure: " + failure;
    return read;
}

// Runs ReadEverything where an allocation of what a header word claims would fail: in a child process
// whose address space is limited to what it uses now and 512 MB more. The sanitizers reserve address
// space of their own, so under them the reading runs as it is.
std::string ReadWithinMemory(const fs::path& path) {
#if defined(_WIN32) || defined(VELDRA_ADDRESS_SANITIZER)
    return ReadEverything(path);
#else
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child < 0) return "no child";
    if (child == 0) {
        ::close(pipeFds[0]);
        long pages = 0;
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        const rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
        rlimit limit{};
        ::getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = now + (rlim_t{512} << 20);
        ::setrlimit(RLIMIT_AS, &limit);
        std::string read;
        try {
            read = ReadEverything(path);
        } catch (const std::bad_alloc&) {
            read = "out of memory";
        }
        for (std::size_t at = 0; at < read.size();) {
            const ssize_t wrote = ::write(pipeFds[1], read.data() + at, read.size() - at);
            if (wrote <= 0) break;
            at += static_cast<std::size_t>(wrote);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string read;
    char buffer[65536];
    for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) read.append(buffer, got);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status)) return "the reading child died";
    return read;
#endif
}

void PatchLe(std::string& bytes, std::size_t at, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}
void PatchBe(std::string& bytes, std::size_t at, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * (width - 1 - i))) & 0xFF);
}

std::vector<DbfColumn> ManyColumns(int count, int length) {
    std::vector<DbfColumn> columns;
    for (int i = 0; i < count; ++i) columns.push_back({"F" + std::to_string(i), 'C', length});
    return columns;
}

std::vector<std::string> RowOf(int count, int length, char fill, int row) {
    std::vector<std::string> values;
    for (int i = 0; i < count; ++i) {
        std::string value = "r" + std::to_string(row) + "f" + std::to_string(i);
        value.resize(static_cast<std::size_t>(length), fill);
        values.push_back(value);
    }
    return values;
}

struct LimitCase {
    std::string what;
    std::string table; // the table file's bytes
    std::string memo;  // the memo file's bytes, when there is one
    std::string memoExtension;
    std::string expected; // what ReadEverything gives
};

std::vector<LimitCase> LimitCases() {
    std::vector<LimitCase> cases;
    {
        // 255 fields of 254 characters: a 8,193-byte header and 64,771-byte records.
        DbfWriter w(ManyColumns(255, 254));
        const auto first = RowOf(255, 254, 'a', 1), second = RowOf(255, 254, 'b', 2);
        w.Add(first).Add(second);
        cases.push_back({"255 fields of 254 characters", w.DbfBytes(), {}, {}, Expected({first, second})});
    }
    {
        DbfWriter w(ManyColumns(255, 254), DbfVersion::DBase7); // 48-byte descriptors: a 12,309-byte header
        const auto first = RowOf(255, 254, 'c', 1);
        w.Add(first);
        cases.push_back({"dBase 7, 255 fields of 254 characters", w.DbfBytes(), {}, {}, Expected({first})});
    }
    // The longest record the header's 16-bit word allows: a 65,534-character field after the deletion flag.
    const std::string longFirst = "first" + std::string(65529, 'x'), longSecond(65534, 'y');
    std::string longTable;
    for (const std::uint8_t version : {DbfVersion::DBase3, DbfVersion::FoxPro}) {
        DbfWriter w({{"LONG", 'C', 65534}}, version);
        w.Add({longFirst}).Add({longSecond});
        EXPECT_EQ(w.RecordLength(), 65535u);
        longTable = w.DbfBytes();
        cases.push_back({"a 65,535-byte record, version " + std::to_string(version),
                         longTable,
                         {},
                         {},
                         Expected({{longFirst}, {longSecond}})});
    }
    for (const std::uint32_t count : {0xFFFFFFFFu, 0xFFFFFFFEu, 0x80000000u}) {
        std::string bytes = longTable;
        PatchLe(bytes, 4, count, 4);
        cases.push_back({"a record count of " + std::to_string(count) + " over two 65,535-byte records",
                         bytes,
                         {},
                         {},
                         Expected({{longFirst}, {longSecond}})});
        bytes.resize(32 + 32 + 1); // the header alone
        cases.push_back(
            {"a record count of " + std::to_string(count) + " over no records", bytes, {}, {}, Expected({})});
    }
    {
        std::string bytes = longTable.substr(0, 200);
        PatchLe(bytes, 8, 0xFFFF, 2);
        cases.push_back({"a header length of 65,535 in a 200-byte file",
                         bytes,
                         {},
                         {},
                         "failure: Corrupt table: the header length of 65535 bytes"});
    }
    {
        // Memo block numbers and lengths far past the memo file: the memo is blank.
        DbfWriter w({{"NOTE", 'M', 10}}, DbfVersion::DBase3Memo);
        w.Add({"memo"});
        std::string table = w.DbfBytes();
        table.replace(32 + 32 + 1 + 1, 10, "9999999999");
        cases.push_back(
            {"a dBase III memo block 9,999,999,999", table, w.MemoBytes(), ".dbt", Expected({{""}})});
    }
    {
        DbfWriter w({{"NOTE", 'M', 10}}, DbfVersion::DBase4Memo);
        w.Add({"memo"});
        std::string memo = w.MemoBytes();
        PatchLe(memo, 512 + 4, 0xFFFFFFFFu, 4);
        cases.push_back({"a dBase IV memo length of 4 GB", w.DbfBytes(), memo, ".dbt", Expected({{""}})});
    }
    {
        DbfWriter w({{"NOTE", 'M', 4}}, DbfVersion::VisualFoxPro);
        w.Add({"memo"});
        std::string memo = w.MemoBytes();
        PatchBe(memo, 512 + 4, 0xFFFFFFFFu, 4);
        cases.push_back({"a FoxPro memo length of 4 GB", w.DbfBytes(), memo, ".fpt", Expected({{""}})});
        std::string table = w.DbfBytes();
        PatchLe(table, 32 + 32 + 1 + 263 + 1, 0xFFFFFFFFu, 4);
        memo = w.MemoBytes();
        PatchBe(memo, 6, 0xFFFF, 2); // 65,535-byte blocks
        cases.push_back(
            {"a FoxPro memo block 4,294,967,295 of 65,535 bytes", table, memo, ".fpt", Expected({{""}})});
    }
    return cases;
}

TEST(Limits, LargestHeadersAndWordsBeyondTheFileReadOrFailCleanly) {
    for (const LimitCase& c : LimitCases()) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path table = dir.Path() / "T.DBF";
        WriteFileBytes(table, c.table);
        if (!c.memo.empty()) WriteFileBytes(dir.Path() / ("T" + c.memoExtension), c.memo);
        const TableGuard guard(table);
        const std::string read = ReadWithinMemory(table);
        if (c.expected.rfind("failure: ", 0) == 0) {
            EXPECT_EQ(read.substr(0, c.expected.size()), c.expected) << read.substr(0, 300);
        } else {
            EXPECT_EQ(read.size(), c.expected.size());
            EXPECT_TRUE(read == c.expected) << read.substr(0, 300);
        }
        EXPECT_EQ(guard.Changes(), "");
    }
}

// Positions near the header's record count are refused, and the table stays where it was.
TEST(Limits, PositionsBeyondTheRecordsAreRefused) {
    DbfWriter w({{"LONG", 'C', 65534}});
    w.Add({"first"}).Add({"second"});
    std::string bytes = w.DbfBytes();
    PatchLe(bytes, 4, 0xFFFFFFFFu, 4);
    TempDir dir;
    const fs::path path = dir.Path() / "T.DBF";
    WriteFileBytes(path, bytes);
    const TableGuard guard(path);
    Table table("Table1");
    table.SetTableName(path.string());
    table.Open();
    table.Last();
    EXPECT_EQ(table.Position(), 1u);
    for (const std::size_t position : {std::size_t{2}, std::size_t{0xFFFFFFFEu}, std::size_t{0xFFFFFFFFu}}) {
        EXPECT_THROW(table.MoveTo(position), Failure) << position;
        EXPECT_EQ(table.Position(), 1u);
        EXPECT_TRUE(table.Eof());
    }
    table.MoveTo(0);
    EXPECT_EQ(table.FieldByName("LONG").AsString(), "first");
    table.Close();
    EXPECT_EQ(guard.Changes(), "");
}

} // namespace
} // namespace veldra::testing
