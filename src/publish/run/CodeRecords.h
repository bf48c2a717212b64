// The records of each customer code, found in one walk of the repair table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "publish/pages/TextKeyed.h"

namespace veldra {

struct Publication;

// How a walk may be split into parts side by side.
struct WalkParts {
    std::size_t recordsPerPart = std::size_t{1} << 17; // below twice this, one walk on the caller's thread
    std::size_t most = 0;                              // 0: one per core, at most 8
};

// Each CUST_CODE text of the repair table with its records in table order.
class CodeRecords {
public:
    // The codes, each once, in the order they first appear, with their numbers 0, 1, 2...
    const std::vector<std::pair<std::string, std::uint32_t>>& Codes() const { return numbers_.Entries(); }
    // The records of a code: none for a code the table lacks.
    std::span<const std::uint32_t> Of(std::string_view code) const;
    // The number of the code of the record at a position, where the walk read one.
    std::optional<std::uint32_t> NumberAt(std::size_t position) const;

private:
    friend struct CodeWalk;
    // One numbering of the parts' codes, and the positions grouped by it.
    static CodeRecords Merge(std::vector<TextMap<std::uint32_t>> partCodes, std::vector<std::uint32_t> codeAt,
                             const std::vector<std::size_t>& partEnds);

    TextMap<std::uint32_t> numbers_;
    std::vector<std::size_t> starts_;      // the records of code k: positions_[starts_[k], starts_[k + 1])
    std::vector<std::uint32_t> positions_; // grouped by code, each group in table order (dBase counts
                                           // records in 32 bits)
    std::vector<std::uint32_t> numberAt_;  // by position
};

// The rest of a walk of the publication's repair table that has begun with First: every record's
// CUST_CODE is read, as one walk would read it. A big table is walked in parts side by side, each by
// a reader of its own; a failure is one the walk meets, not always the first in table order.
CodeRecords GroupRecordsByCode(const Publication& publication, WalkParts split = {});

// Called at each record of a walk, the table on it, once its CUST_CODE text is read; first tells
// whether the code is met for the first time.
using CodeVisit = std::function<void(std::string_view code, bool first)>;

// The same as one walk on the caller's thread, visiting each record as it goes: the reads are the
// walk's and the visits', in table order.
CodeRecords GroupRecordsByCode(const Publication& publication, const CodeVisit& visit);

} // namespace veldra
