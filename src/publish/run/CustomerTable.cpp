// Where the customer table is found.
#include "publish/run/CustomerTable.h"

#include "data/DbfFile.h"
#include "platform/FileName.h"

namespace veldra {

bool HoldsCustomerTable(const std::filesystem::path& folder) {
    std::error_code error;
    return std::filesystem::exists(dbf::ResolveTablePath(NameOfPath(folder / kCustomerTableName)), error);
}

} // namespace veldra
