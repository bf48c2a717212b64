// A repair table and a customer table in a fresh folder, opened as Table1 and Table2, for the page tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "DbfWriter.h"
#include "TestSupport.h"
#include "data/Table.h"
#include "publish/run/Publication.h"
#include "publish/run/Runs.h"

namespace veldra::testing {

// One repair record; the fields a test does not name keep these values.
struct RepairRow {
    std::string code;
    std::string mob = "1";
    std::string unit = "U";
    std::string ref;
    std::string ontv; // YYYYMMDD
    std::string ok;   // YYYYMMDD
    std::string rep;  // YYYYMMDD
    std::string icode = "1";
    std::string open;     // O_REP_STAT
    std::string returned; // R_REP_STAT
    std::string serial;
    std::string unitDate;
    std::string sheet;
    std::string qty = "1";
    std::string price = "0";
};

struct CustomerRow {
    std::string code, name, country;
};

// The repair table's columns, in file order; a test may leave some out to see a field go missing.
std::vector<DbfColumn> RepairColumns();
std::vector<DbfColumn> RepairColumnsWithout(const std::string& name);

class PublishFixture {
public:
    explicit PublishFixture(std::string_view locale = "en_US");

    void WriteRepairs(const std::vector<RepairRow>& rows,
                      const std::vector<DbfColumn>& columns = RepairColumns());
    void WriteCustomers(const std::vector<CustomerRow>& rows);
    // Opens Table1 on REPAIRS.DBF and Table2 on Customer.DBF.
    void Open();

    Publication Run() {
        return Publication{repairs, customers, customerList, pageBuffer, OutputFolder(Folder())};
    }
    void Step1(const Step1Options& options = {});
    void Step2();

    const std::filesystem::path& Folder() const { return dir_.Path(); }
    std::filesystem::path RepairPath() const { return Folder() / "REPAIRS.DBF"; }
    std::string File(const std::string& name) const { return ReadFileBytes(Folder() / name); }
    bool Exists(const std::string& name) const { return std::filesystem::exists(Folder() / name); }
    // The names of the files in the folder other than the tables, sorted.
    std::vector<std::string> OutputFiles() const;

    Table repairs{"Table1"};
    Table customers{"Table2"};
    CustomerList customerList;
    PageBuffer pageBuffer;

private:
    TempDir dir_;
    ScopedRegional regional_;
};

// The text file form of lines: each followed by CR LF.
std::string Lines(const std::vector<std::string>& lines);
// A page: the frame around the body lines, declaring the system code page of the settings in force.
std::string Page(const std::string& title, const std::vector<std::string>& body);
} // namespace veldra::testing
