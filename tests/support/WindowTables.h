// The window tests' fixture tables: repair tables of a few rows and the customer table beside them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "DbfWriter.h"
#include "PublishFixture.h" // RepairColumns

namespace veldra::testing {

struct Repair {
    std::string code{};
    std::string open{};     // O_REP_STAT
    std::string returned{}; // R_REP_STAT
    std::string icode = "51";
    std::string price = "10";
};
struct Customer {
    std::string code, name, country;
};

void WriteRepairs(const std::filesystem::path& file, const std::vector<Repair>& rows,
                  const std::vector<DbfColumn>& columns = RepairColumns());
void WriteCustomers(const std::filesystem::path& folder, const std::vector<Customer>& rows);
// Repairs of the sample customers: one open, one returned, a stock row in each group.
void WriteSampleRepairs(const std::filesystem::path& file);

std::vector<Customer> SampleCustomers(); // C1 "Alpha Ltd", C2 "Beta GmbH"

} // namespace veldra::testing
