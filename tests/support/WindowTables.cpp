// The window tests' fixture tables.
#include "WindowTables.h"

namespace veldra::testing {

namespace fs = std::filesystem;

void WriteRepairs(const fs::path& file, const std::vector<Repair>& rows,
                  const std::vector<DbfColumn>& columns) {
    DbfWriter table(columns);
    int number = 0;
    for (const Repair& row : rows) {
        ++number;
        std::vector<std::string> values;
        for (const DbfColumn& column : columns) {
            const std::string& n = column.name;
            values.push_back(n == "CUST_CODE"    ? row.code
                             : n == "MOB_NBR"    ? std::to_string(100 + number)
                             : n == "UNIT_TYPE"  ? "Unit " + std::to_string(number)
                             : n == "ONTV_DATE"  ? "20240115"
                             : n == "I_CODE"     ? row.icode
                             : n == "O_REP_STAT" ? row.open
                             : n == "R_REP_STAT" ? row.returned
                             : n == "SERIAL"     ? std::to_string(5000 + number)
                             : n == "SHEET"      ? std::to_string(number)
                             : n == "QUANTITY"   ? "1"
                             : n == "UNIT_PRICE" ? row.price
                                                 : std::string());
        }
        table.Add(values);
    }
    table.Write(file);
}

void WriteCustomers(const fs::path& folder, const std::vector<Customer>& rows) {
    DbfWriter table({{"CUST_CODE", 'C', 10}, {"CUST_NAME", 'C', 40}, {"COUNTRY", 'C', 20}});
    for (const Customer& row : rows) table.Add({row.code, row.name, row.country});
    table.Write(folder / "Customer.DBF");
}

std::vector<Customer> SampleCustomers() {
    return {{"C1", "Alpha Ltd", "NL"}, {"C2", "Beta GmbH", "DE"}};
}

void WriteSampleRepairs(const fs::path& file) {
    WriteRepairs(file, {{.code = "C1", .open = "O", .icode = "51"},
                        {.code = "C2", .returned = "R", .icode = "55"},
                        {.code = "C1", .icode = "61"},
                        {.code = "C2", .icode = "65"},
                        {.code = "C1", .icode = "90"}});
}

} // namespace veldra::testing
