// Where the customer table is found: the folder the program was started in, else the repair table's.
#pragma once

#include <filesystem>

namespace veldra {

// The customer table's name, matched ignoring letter case.
inline constexpr const char* kCustomerTableName = "Customer.DBF";

// True when the folder holds the customer table (a file whose name matches ignoring letter case).
// A program started elsewhere than the data folder, as from a desktop menu, looks in the repair
// table's folder next.
bool HoldsCustomerTable(const std::filesystem::path& folder);

} // namespace veldra
