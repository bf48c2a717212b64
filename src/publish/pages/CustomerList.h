// The customer list: one entry "code*name country" per customer met in the repair table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veldra {

struct EntryParts {
    std::string_view code; // before the first "*"
    std::string_view name; // after it, to the end (the whole entry when it has no "*")
};
EntryParts SplitEntry(std::string_view entry);

class CustomerList {
public:
    std::vector<std::string> entries;

    void Clear() { entries.clear(); }
    void Add(std::string entry) { entries.push_back(std::move(entry)); }
    void Sort(); // into the list order
    std::size_t Count() const { return entries.size(); }
};

} // namespace veldra
