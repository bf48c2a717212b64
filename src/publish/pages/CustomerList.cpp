// The customer list's splitting rule and order.
#include "publish/pages/CustomerList.h"

#include "platform/Collation.h"

namespace veldra {

EntryParts SplitEntry(std::string_view entry) {
    // A byte search: "*" (0x2A) is never the second byte of a double-byte character.
    const auto star = entry.find('*');
    if (star == std::string_view::npos) return {entry, entry};
    return {entry.substr(0, star), entry.substr(star + 1)};
}

void CustomerList::Sort() {
    // A list in order is left untouched, so lists composed side by side may all ask for the order.
    if (!IsInListOrder(entries)) SortInListOrder(entries);
}

} // namespace veldra
