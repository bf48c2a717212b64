// Writes the fuzz targets' seed inputs: a few tables of every format our dBase writer makes, and the
// samples, in the input layout of FuzzSupport.h. Usage: veldra-fuzz-seeds CORPUS_FOLDER [SAMPLES_FOLDER]
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "DbfWriter.h"
#include "FuzzSupport.h"

namespace veldra::fuzz {
namespace {

using testing::DbfColumn;
using testing::DbfWriter;
namespace DbfVersion = testing::DbfVersion;
namespace DbfFieldFlag = testing::DbfFieldFlag;

// Control byte values (see SplitInput): the memo file's name.
constexpr unsigned kDbt = 0, kFpt = 1, kUpperDbt = 6, kUpperFpt = 7;

std::string Seed(const DbfWriter& writer, unsigned control, const std::string* codePage = nullptr,
                 const std::string* next = nullptr) {
    const std::string memo = writer.MemoBytes();
    return JoinInput(control, writer.DbfBytes(), writer.HasMemo() ? &memo : nullptr, codePage, next);
}

void Save(const fs::path& folder, const std::string& name, const std::string& input) {
    fs::create_directories(folder);
    WriteAll(folder / name, input);
}

void TableSeeds(const fs::path& folder) {
    {
        DbfWriter w(
            {{"NAME", 'C', 12}, {"QTY", 'N', 6, 2}, {"WHEN", 'D', 8}, {"OK", 'L', 1}, {"CODE", 'C', 4}});
        w.Add({"first", "12.50", "20240229", "T", "42"})
            .Add({"deleted", "1", "20240101", "F", "x"}, true)
            .Add({"", "", "", "?", "$1F"})
            .Add({"last", "-0.25", "19991231", "n", " -7"});
        Save(folder, "dbase3", Seed(w, kDbt));
    }
    {
        DbfWriter w({{"CODE", 'C', 4}, {"NOTE", 'M', 10}}, DbfVersion::DBase3Memo);
        w.Add({"A", "first memo\r\nwith two lines"}).Add({"B", ""}).Add({"C", "third"}, true);
        Save(folder, "dbase3-memo", Seed(w, kUpperDbt));
    }
    {
        DbfWriter w({{"PRICE", 'F', 12, 4}, {"NAME", 'C', 8}}, DbfVersion::DBase4, 0x57);
        w.Add({"1e15", "\xE9t\xE9"}).Add({"0.00001", "x"});
        Save(folder, "dbase4", Seed(w, kDbt));
    }
    {
        DbfWriter w({{"CODE", 'C', 4}, {"NOTE", 'M', 10}}, DbfVersion::DBase4Memo);
        w.SetMemoBlockSize(64);
        w.Add({"A", "dBase IV memo"}).Add({"B", std::string(100, 'z')});
        Save(folder, "dbase4-memo", Seed(w, kDbt));
    }
    {
        DbfWriter w({{"ID", 'I', 4},
                     {"AUTO", '+', 4},
                     {"VALUE", 'O', 8},
                     {"STAMP", '@', 8},
                     {"DAY", 'D', 8},
                     {"A_LONG_DBASE_SEVEN_FIELD_NAME", 'C', 6}},
                    DbfVersion::DBase7);
        w.Add({"-5", "1", "2.5", "20240301120000", "20240301", "seven"}).Add({"", "2", "", "", "", ""});
        Save(folder, "dbase7", Seed(w, kDbt));
    }
    {
        DbfWriter w({{"CODE", 'C', 4}, {"NOTE", 'M', 10}, {"BIN", 'B', 10}}, DbfVersion::DBase7Memo);
        w.Add({"A", "seven memo", "bytes\x01\x02"});
        Save(folder, "dbase7-memo", Seed(w, kDbt));
    }
    {
        DbfWriter w({{"CODE", 'C', 4}, {"NOTE", 'M', 10}, {"RATE", 'B', 8}}, DbfVersion::FoxPro, 0x03);
        w.Add({"A", "fox memo", "3.25"}).Add({"B", "", "-1e300"});
        Save(folder, "foxpro", Seed(w, kFpt));
    }
    {
        DbfWriter w({{"NAME", 'C', 6, 0, DbfFieldFlag::Nullable},
                     {"VAR", 'V', 8, 0, DbfFieldFlag::Nullable},
                     {"RAW", 'Q', 6},
                     {"NUM", 'I', 4, 0, DbfFieldFlag::Nullable},
                     {"CASH", 'Y', 8},
                     {"WHEN", 'T', 8},
                     {"RATE", 'B', 8, 2},
                     {"NOTE", 'M', 4},
                     {"PIC", 'G', 4},
                     {"_NullFlags", '0', 1, 0, DbfFieldFlag::System | DbfFieldFlag::Binary}},
                    DbfVersion::VisualFoxPro, 0x03);
        // _NullFlags: VAR's length bit is 1, NAME null is bit 0, VAR null bit 2, RAW length bit 3, NUM null
        // bit 4.
        w.Add({"abc", std::string("ab\0\0\0\0\0\x02", 8), "xy", "7", "12.3456", "20240301000000", "0.5",
               "vfp memo", "", std::string(1, '\x02')})
            .Add({"", "", "", "", "", "", "", "", "", std::string(1, '\x15')});
        Save(folder, "vfp-nullflags-varchar", Seed(w, kUpperFpt));
    }
    {
        DbfWriter w({{"NAME", 'C', 8}});
        w.Add({"\x82\x8A"});
        const std::string codePage = "CP850\r\n";
        Save(folder, "codepage-file", Seed(w, kDbt | 4u, &codePage));
    }
    {
        // The largest legal header: 255 fields (the record grows to 255 * 254 + 1 bytes in the limits test).
        std::vector<DbfColumn> columns;
        for (int i = 0; i < 255; ++i) columns.push_back({"F" + std::to_string(i), 'C', 1});
        DbfWriter w(columns);
        w.Add(std::vector<std::string>(255, "x"));
        Save(folder, "fields-255", Seed(w, kDbt));
    }
    {
        // Rewritten while open: fields laid out anew, and once into something that is no table.
        DbfWriter w({{"CODE", 'C', 4}, {"QTY", 'N', 4}});
        w.Add({"A", "1"}).Add({"B", "2"});
        DbfWriter wider({{"QTY", 'N', 6, 1}, {"NAME", 'C', 8}, {"CODE", 'C', 6}});
        wider.Add({"1.5", "n", "P"}).Add({"2", "m", "Q"}).Add({"3", "o", "R"}, true).Add({"4", "p", "S"});
        const std::string next = wider.DbfBytes(), broken = "short";
        Save(folder, "rewritten-wider", Seed(w, kDbt, nullptr, &next));
        Save(folder, "rewritten-broken", Seed(w, kDbt, nullptr, &broken));
    }
    {
        DbfWriter w({{"LONG", 'C', 600}},
                    DbfVersion::FoxPro); // FoxPro keeps the length's high byte in the decimals
        w.Add({std::string(600, 'L')});
        Save(folder, "foxpro-long-character", Seed(w, kFpt));
    }
    {
        // Other writers' column types: time stamps, row versions, integers of 2 and 8 bytes, scaled integers,
        // UTF-16LE text; their _NullFlags in a dBase III table.
        DbfWriter w({{"TS", '=', 8},
                     {"AT", '@', 8},
                     {"RV", '^', 8},
                     {"I2", 'I', 2, 0, DbfFieldFlag::Nullable},
                     {"I8", 'I', 8},
                     {"A2", '+', 2},
                     {"PRICE", 'I', 4, 2},
                     {"NAME", 'W', 16},
                     {"_NullFlags", '0', 1, 0, DbfFieldFlag::System}},
                    DbfVersion::DBase3, 0x7F);
        w.Add({"20260704083000", "20251231", "42", "-2", "-12345678901", "7", "12.5", "Caf\xC3\xA9", "\x00"})
            .Add({"", "", "0", "0", "0", "0", "0", "", "\x01"});
        Save(folder, "other-writers-types", Seed(w, kDbt));
    }
    {
        // A memo column without its memo file, a .cpg that is a web page, a record past the header's count.
        DbfWriter w({{"CODE", 'C', 4}, {"NOTE", 'M', 10}}, DbfVersion::DBase3Memo, 0x02);
        w.Add({"A", ""}).Add({"B", "gone"});
        std::string table = w.DbfBytes();
        table[4] = 1;
        const std::string page = "<html><head><title>Not Found</title></head></html>\r\n";
        Save(folder, "memo-missing-cpg-page", JoinInput(kDbt, table, nullptr, &page));
    }
    {
        DbfWriter w(std::vector<DbfColumn>{});
        w.Add({}).Add({});
        Save(folder, "no-fields", Seed(w, kDbt));
    }
}

std::vector<DbfColumn> RepairColumns() {
    return {{"CUST_CODE", 'C', 10}, {"MOB_NBR", 'C', 8},    {"UNIT_TYPE", 'C', 30}, {"CUST_REF", 'C', 20},
            {"ONTV_DATE", 'D', 8},  {"OK_TO_REP", 'D', 8},  {"REP_DATE", 'D', 8},   {"I_CODE", 'C', 4},
            {"O_REP_STAT", 'C', 2}, {"R_REP_STAT", 'C', 2}, {"SERIAL", 'C', 20},    {"UNIT_DATE", 'C', 10},
            {"SHEET", 'C', 5},      {"QUANTITY", 'N', 4},   {"UNIT_PRICE", 'C', 20}};
}

// One row per customer code of the fuzz target's Customer.DBF, spread over the stock groups; the clean
// rows have codes that make sheet names and prices that read, so a run gets through every page.
std::vector<std::vector<std::string>> RepairRows(bool clean = false) {
    const std::vector<const char*> codes =
        clean ? std::vector<const char*>{"C1", "C2", "c1", "A*B", "", "\xE9t\xE9", "C1", "NONE"}
              : std::vector<const char*>{"C1", "C2",  "c1", "../up",  "a/b",       "a\\b",
                                         "..", "A*B", "",   "x\x01y", "\xE9t\xE9", "NONE"};
    const char* groups[] = {"51", "55", "61", "65", "90", "1", "$33", clean ? "0x41" : "x"};
    const char* prices[] = {"12,5", "0", "1E3", " -2,25 ", "1234567890123456", "abc", "", "+7"};
    const char* cleanPrices[] = {"12,5", "0", "1E3", " -2,25 ", "1234567890123456", "99999999999,995",
                                 "-0",   "+7"};
    std::vector<std::vector<std::string>> rows;
    int i = 0;
    for (const char* code : codes) {
        rows.push_back({code, std::to_string(100 + i), "Unit <" + std::to_string(i) + ">",
                        "REF" + std::to_string(i), "20240105", i % 2 ? "20240110" : "",
                        i % 3 ? "20240201" : "", groups[i % 8], i % 2 ? "O" : "", i % 3 ? "R" : "",
                        i % 2 ? "12345" : "0", "2023-12", std::to_string(i), std::to_string(i + 1),
                        clean ? cleanPrices[i % 8] : prices[i % 8]});
        ++i;
    }
    return rows;
}

void PublishSeeds(const fs::path& folder) {
    {
        DbfWriter w(RepairColumns());
        for (const auto& row : RepairRows()) w.Add(row);
        Save(folder, "repairs-dbase3", Seed(w, kDbt | 4u));
    }
    {
        // I_CODE and QUANTITY as numbers, UNIT_TYPE as a memo.
        std::vector<DbfColumn> columns = RepairColumns();
        columns[7] = {"I_CODE", 'N', 6, 1};
        columns[2] = {"UNIT_TYPE", 'M', 10};
        DbfWriter w(columns, DbfVersion::DBase3Memo);
        auto rows = RepairRows();
        const char* groups[] = {"51.0", "51.5", "55", "61.4", "65", "90", "", "52.5"};
        for (std::size_t i = 0; i < rows.size(); ++i) {
            rows[i][7] = groups[i % 8];
            w.Add(rows[i], i == 3);
        }
        Save(folder, "repairs-numbers-memo", Seed(w, kUpperDbt | 4u));
    }
    {
        std::vector<DbfColumn> columns = RepairColumns();
        columns[7] = {"I_CODE", 'I', 4, 0, DbfFieldFlag::Nullable};
        columns.push_back({"_NullFlags", '0', 1, 0, DbfFieldFlag::System | DbfFieldFlag::Binary});
        DbfWriter w(columns, DbfVersion::VisualFoxPro, 0x03);
        auto rows = RepairRows();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            rows[i][7] = std::to_string(i % 2 ? 51 : 90);
            rows[i].push_back(std::string(1, i == 5 ? '\x01' : '\0'));
            w.Add(rows[i]);
        }
        Save(folder, "repairs-vfp", Seed(w, kFpt));
    }
    {
        std::vector<DbfColumn> columns = RepairColumns();
        columns.erase(columns.begin() + 7); // no I_CODE
        DbfWriter w(columns);
        auto rows = RepairRows();
        for (auto& row : rows) {
            row.erase(row.begin() + 7);
            w.Add(row);
        }
        Save(folder, "repairs-without-icode", Seed(w, kDbt));
    }
    {
        DbfWriter w(RepairColumns());
        for (const auto& row : RepairRows(true)) w.Add(row);
        Save(folder, "repairs-clean", Seed(w, kDbt));
    }
    {
        DbfWriter w(RepairColumns());
        Save(folder, "repairs-empty", Seed(w, kDbt));
    }
    {
        // Rewritten by another program after the third file of the run: fewer records, I_CODE gone.
        DbfWriter w(RepairColumns());
        for (const auto& row : RepairRows(true)) w.Add(row);
        std::vector<DbfColumn> columns = RepairColumns();
        columns.erase(columns.begin() + 7);
        DbfWriter later(columns);
        auto rows = RepairRows(true);
        rows.resize(3);
        for (auto& row : rows) {
            row.erase(row.begin() + 7);
            later.Add(row);
        }
        const std::string next = later.DbfBytes();
        Save(folder, "repairs-rewritten", Seed(w, kDbt | (3u << 4), nullptr, &next));
        const std::string first = w.DbfBytes();
        Save(folder, "repairs-rewritten-at-once", Seed(later, kDbt, nullptr, &first));
    }
}

void SampleSeeds(const fs::path& samples, const fs::path& corpus) {
    // Cut to a few kilobytes: a table cut short reads its whole records, and the seeds stay small.
    for (const char* name : {"REPAIRS.DBF", "Customer.DBF"}) {
        std::string bytes = ReadAll(samples / name);
        if (bytes.size() > 6000) bytes.resize(6000);
        const std::string input = JoinInput(4u, bytes);
        Save(corpus / "fuzz_table", std::string("sample-") + name, input);
        Save(corpus / "fuzz_publish", std::string("sample-") + name, input);
    }
}

} // namespace
} // namespace veldra::fuzz

int main(int argc, char** argv) {
    using namespace veldra::fuzz;
    if (argc < 2) {
        std::fprintf(stderr, "usage: veldra-fuzz-seeds CORPUS_FOLDER [SAMPLES_FOLDER]\n");
        return 2;
    }
    const fs::path corpus = argv[1];
    TableSeeds(corpus / "fuzz_table");
    PublishSeeds(corpus / "fuzz_publish");
    if (argc > 2) SampleSeeds(argv[2], corpus);
    return 0;
}
