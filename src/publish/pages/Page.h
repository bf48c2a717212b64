// What a page is: its file, what it reads and how it is composed in the page buffer. A page family
// declares its pages with these; whether a page must be made again, and when and where it is made, is
// the run's to decide (src/publish/run/).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "data/Table.h"
#include "publish/pages/CustomerList.h"
#include "publish/pages/PageBuffer.h"

namespace veldra {

// The records of the repair table whose rows a page lists, visited in table order.
struct EveryRecord {};
struct RecordsOfCode { // whose CUST_CODE text is the code, exactly
    std::string code;
};
struct RecordsOfGroup { // whose I_CODE reads as the group
    int group = 0;
};
using PageRecords = std::variant<std::monostate, EveryRecord, RecordsOfCode, RecordsOfGroup>;

// What a page's bytes depend on, besides the program and the regional settings.
struct ReadsColumns { // these columns of every record, and the customer list when it is read
    std::vector<std::string_view> columns;
    bool customerList = false;
};
struct ReadsEntryAndRecords { // a customer list entry and the whole of the page's records
    std::string entry;
};
// Nothing: the page is made in every run.
using PageReads = std::variant<std::monostate, ReadsColumns, ReadsEntryAndRecords>;

// What a page is composed with: the tables, the customer list, the page buffer, and its records.
class PageContext {
public:
    virtual ~PageContext() = default;

    virtual Table& Repairs() = 0;   // Table1
    virtual Table& Customers() = 0; // Table2
    virtual CustomerList& List() = 0;
    virtual PageBuffer& Buffer() = 0;

    // Saves lines in the text file form, as the page buffer is saved (the customer list's dumps).
    virtual void Save(const std::vector<std::string>& lines, std::string_view fileName) = 0;

    // Visits the page's records (see PageRecords), the repair table on each, in table order, and leaves
    // the table past its end. A page of a code or a group reads CUST_CODE or I_CODE at every record too.
    // Records whose rows are as they were made before may be left out, their rows added as they stood:
    // beforeFirstRow, what visit does before the page's first row, is called before such rows.
    virtual void ForEachRecord(const std::function<void()>& visit,
                               const std::function<void()>& beforeFirstRow = {}) = 0;

    // A walk of the repair table: each CUST_CODE text, the first time the walk meets it, in table order.
    // start begins the walk (with First) and sets anew what an earlier beginning left: the walk may
    // begin more than once.
    virtual void ForEachNewCode(const std::function<void()>& start,
                                const std::function<void(std::string_view code)>& visit) = 0;

    // Once the run has walked every CUST_CODE: the number it gave the current record's code, the same
    // for the same text and below CodeCount(), so that a page can keep what it found for a code by its
    // number. Nothing before that walk, or for a record it did not read.
    virtual std::optional<std::uint32_t> CodeNumber() = 0;
    virtual std::size_t CodeCount() = 0;
};

// A page: compose fills the page buffer (and may save the customer list's dumps); the run then saves
// the page buffer as fileName.
struct Page {
    std::string fileName;
    PageRecords records;
    PageReads reads;
    std::function<void(PageContext& page)> compose;
};

} // namespace veldra
