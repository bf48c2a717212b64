// Where the customer table is found.
#include "publish/CustomerTable.h"

#include "data/DbfFile.h"

namespace veldra {

bool HoldsCustomerTable(const std::filesystem::path& folder) {
    std::error_code error;
    return std::filesystem::exists(dbf::ResolveTablePath((folder / kCustomerTableName).string()), error);
}

} // namespace veldra
