// One walk over the customer codes, in parts side by side on a big table.
#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <memory>
#include <thread>

#include "publish/run/CodeRecords.h"

#include "platform/Cores.h"
#include "platform/Portable.h"
#include "publish/run/Publication.h"

namespace veldra {

namespace {

// Groups the repair table's positions by CUST_CODE text. The walk is cut into ranges of positions;
// each range numbers its codes on its own and writes the numbers into one array shared by all,
// indexed by position. That array needs no lock, as the ranges don't overlap. Once the helper
// threads are done, Merge turns the separate numberings into one and sorts the positions by it.
constexpr std::uint32_t kNoRecord = std::numeric_limits<std::uint32_t>::max();

struct Part {
    std::size_t end = 0;           // the positions before it
    std::unique_ptr<Table> reader; // null for the first part, walked on the caller's table
    TextMap<std::uint32_t> codes;  // numbered in the order they first appear in the part
    std::exception_ptr failure;
};

// Walks a table from its current record to the end of the part, numbering each record's code in codeAt.
void WalkPart(const Publication& publication, Table& table, Part& part, std::vector<std::uint32_t>& codeAt,
              std::atomic<std::size_t>& walked, bool reports, const CodeVisit* visit) {
    // Looked up per call, since each part walks a table object of its own.
    FieldRef code = table.FieldByName("CUST_CODE");
    for (std::size_t visited = 1; !table.Eof() && table.Position() < part.end; table.Next(), ++visited) {
        if (visited % kWalkReportInterval == 0) {
            // The total sums the progress of all parts, but only the walk on the caller's thread
            // reports it.
            const std::size_t total = walked.fetch_add(kWalkReportInterval) + kWalkReportInterval;
            if (reports) publication.Walked(total);
        }
        // The map's size before the insert is the next free number, and Insert keeps the value of
        // a known code: texts A, B, A give 0, 1, 0.
        const auto number = static_cast<std::uint32_t>(part.codes.Size());
        const std::string_view text = code.Text();
        const auto inserted = part.codes.Insert(text, number);
        codeAt[table.Position()] = inserted.value;
        if (visit) (*visit)(text, inserted.inserted);
    }
}

} // namespace

std::span<const std::uint32_t> CodeRecords::Of(std::string_view code) const {
    const std::uint32_t* number = numbers_.Find(code);
    if (!number) return {};
    // starts_ holds one entry more than there are codes, so the last code has an end too. With
    // starts_ {0, 2, 3}, code 0 has two positions and code 1 has one.
    return std::span(positions_).subspan(starts_[*number], starts_[*number + 1] - starts_[*number]);
}

std::optional<std::uint32_t> CodeRecords::NumberAt(std::size_t position) const {
    if (position >= numberAt_.size() || numberAt_[position] == kNoRecord) return std::nullopt;
    return numberAt_[position];
}

// The positions are grouped by a counting sort: each group stays in table order.
CodeRecords CodeRecords::Merge(std::vector<TextMap<std::uint32_t>> partCodes,
                               std::vector<std::uint32_t> codeAt, const std::vector<std::size_t>& partEnds) {
    CodeRecords grouped;
    // The first part's numbers stay as they are; later parts are added in table order, which keeps
    // the codes in order of first appearance.
    grouped.numbers_ = std::move(partCodes[0]);
    std::vector<std::vector<std::uint32_t>> renumbered(partCodes.size());
    for (std::size_t k = 1; k < partCodes.size(); ++k) {
        for (const auto& [code, number] : partCodes[k].Entries()) {
            const auto next = static_cast<std::uint32_t>(grouped.numbers_.Size());
            // Entries come in the order of their part numbers, so the index in renumbered[k] is
            // the old number. If the first part has A=0, B=1 and the next C=0, A=1, its list is
            // {2, 0}.
            renumbered[k].push_back(grouped.numbers_.Insert(code, next).value);
        }
    }
    // Every record's code by its number in the whole table (the first part's are so already).
    for (std::size_t k = 1, position = partEnds[0]; k < partEnds.size(); ++k)
        for (; position < partEnds[k]; ++position)
            if (codeAt[position] != kNoRecord) codeAt[position] = renumbered[k][codeAt[position]];
    // Counted one place further on, so that the running sums give each group's start: codeAt {0,
    // 1, 0} counts {0, 2, 1}, which sums to {0, 2, 3}.
    std::vector<std::size_t> counts(grouped.numbers_.Size() + 1, 0);
    for (const std::uint32_t number : codeAt)
        if (number != kNoRecord) ++counts[number + 1];
    for (std::size_t i = 1; i < counts.size(); ++i) counts[i] += counts[i - 1];
    // Copied before the loop below, which advances counts as the write place of each group.
    grouped.starts_ = counts;
    grouped.positions_.resize(counts.back());
    for (std::size_t position = 0; position < codeAt.size(); ++position)
        if (codeAt[position] != kNoRecord)
            grouped.positions_[counts[codeAt[position]]++] = static_cast<std::uint32_t>(position);
    grouped.numberAt_ = std::move(codeAt);
    return grouped;
}

// CodeRecords names this struct its friend, which lets Run call the private Merge.
struct CodeWalk {
    static CodeRecords Run(const Publication& publication, WalkParts split, const CodeVisit* visit);
};

CodeRecords GroupRecordsByCode(const Publication& publication, WalkParts split) {
    return CodeWalk::Run(publication, split, nullptr);
}

CodeRecords GroupRecordsByCode(const Publication& publication, const CodeVisit& visit) {
    return CodeWalk::Run(publication, {}, &visit);
}

CodeRecords CodeWalk::Run(const Publication& publication, WalkParts split, const CodeVisit* visit) {
    Table& repairs = publication.repairs;
    if (repairs.Eof()) return {};
    const std::size_t start = repairs.Position();
    const std::size_t count = repairs.PositionCount();
    const std::size_t most = split.most > 0 ? split.most : std::min<std::size_t>(UsableCores(), 8);
    // A visit must see the records in table order, so it forces a single part. Otherwise 300000
    // records at 131072 per part make 2 parts.
    const std::size_t partCount =
        visit || publication.OneAfterTheOther()
            ? 1
            : std::clamp<std::size_t>((count - start) / split.recordsPerPart, 1, most);

    std::vector<Part> parts(partCount);
    for (std::size_t k = 0; k < partCount; ++k) {
        // Multiplying before dividing spreads the remainder and makes the last end exactly count:
        // 10 records from 0 in 3 parts end at 3, 6 and 10.
        parts[k].end = start + (count - start) * (k + 1) / partCount;
        if (k > 0) {
            parts[k].reader = Table::ReaderOf(repairs);
            parts[k].reader->FirstFrom(parts[k - 1].end);
        }
    }
    std::vector<std::uint32_t> codeAt(count, kNoRecord); // each record's code number in its part
    std::atomic<std::size_t> walked{0};
    {
        std::vector<JoiningThread> helpers;
        for (std::size_t k = 1; k < partCount; ++k) {
            helpers.emplace_back([&, k] {
                try {
                    WalkPart(publication, *parts[k].reader, parts[k], codeAt, walked, false, nullptr);
                } catch (...) {
                    // An exception leaving a thread's function would end the program, so it is
                    // kept for the caller's thread.
                    parts[k].failure = std::current_exception();
                }
            });
        }
        try {
            WalkPart(publication, repairs, parts[0], codeAt, walked, true, visit);
        } catch (...) {
            parts[0].failure = std::current_exception();
        }
    }
    // Checked only after the block that owns the helpers has closed; with several failures, the
    // earliest part's is thrown.
    for (const Part& part : parts)
        if (part.failure) std::rethrow_exception(part.failure);
    if (partCount > 1) repairs.Last(); // past its end, as after a walk

    std::vector<TextMap<std::uint32_t>> partCodes;
    std::vector<std::size_t> partEnds;
    for (Part& part : parts) {
        partCodes.push_back(std::move(part.codes));
        partEnds.push_back(part.end);
    }
    return CodeRecords::Merge(std::move(partCodes), std::move(codeAt), partEnds);
}

} // namespace veldra
