// The customer index: the customer list from the repair table's codes, "cust.txt" and "ZRepIndex.htm".
#include <optional>
#include <string>
#include <utility>

#include "platform/FileTime.h"
#include "platform/TextRoutines.h"
#include "publish/pages/PageFamilies.h"
#include "publish/pages/TextKeyed.h"

namespace veldra {

namespace {

// Finds the first customer record with a code, reading the customer table exactly as far as a scan
// from its first record to the match would, but each record only once per run: the codes met on
// the way are remembered with their first record.
class CustomerFinder {
public:
    explicit CustomerFinder(Table& customers)
        : customers_(customers), code_(customers.FieldByName("CUST_CODE")),
          name_(customers.FieldByName("CUST_NAME")), country_(customers.FieldByName("COUNTRY")) {}

    // The entry of the first customer with this code, or nothing.
    std::optional<std::string> EntryFor(std::string_view code) {
        std::optional<std::size_t> position = Find(code);
        if (!position) return std::nullopt;
        customers_.MoveTo(*position);
        std::string entry(code);
        entry += '*';
        entry += name_.Text(); // CUST_NAME is read before COUNTRY
        entry += ' ';
        entry += country_.Text();
        return entry;
    }

    // Leaves the customer table past its end, as a scan to the end does.
    void Finish() {
        if (started_) customers_.Last();
    }

private:
    std::optional<std::size_t> Find(std::string_view code) {
        if (!started_) {
            customers_.First();
            started_ = true;
            exhausted_ = customers_.Eof();
        } else if (const std::size_t* found = firstRecord_.Find(code)) {
            return *found;
        } else if (!exhausted_) {
            customers_.MoveTo(lastScanned_);
            customers_.Next();
            exhausted_ = customers_.Eof();
        }
        while (!exhausted_) {
            lastScanned_ = customers_.Position();
            const std::string_view text = code_.Text();
            if (firstRecord_.Insert(text, lastScanned_).inserted && text == code) return lastScanned_;
            customers_.Next();
            exhausted_ = customers_.Eof();
        }
        return std::nullopt;
    }

    Table& customers_;
    FieldRef code_, name_, country_;
    TextMap<std::size_t> firstRecord_;
    bool started_ = false;
    bool exhausted_ = false;
    std::size_t lastScanned_ = 0;
};

// The customer list: an entry for each code of the repair table that the customer table has, in
// the order the codes first appear, then sorted.
void BuildCustomerList(PageContext& page) {
    CustomerList& list = page.List();
    std::optional<CustomerFinder> finder; // made at the first lookup, where the customer table is first used
    page.ForEachNewCode(
        [&] {
            list.Clear();
            finder.reset();
            page.Repairs().First();
        },
        [&](std::string_view code) {
            if (!finder) finder.emplace(page.Customers());
            if (auto entry = finder->EntryFor(code)) list.Add(std::move(*entry));
        });
    if (finder) finder->Finish();
    list.Sort();
}

void MakeCustomerIndex(PageContext& page) {
    BuildCustomerList(page);
    page.Save(page.List().entries, "cust.txt");

    PageBuffer& lines = page.Buffer();
    lines.Clear();
    const std::string stamp = FormatDateTime(FileAgeLocal(page.Repairs().FilePath()));
    AddPageHeader(lines, "Repairs Index File, updated  " + stamp);
    lines.Add("<FONT SIZE=\"4\"></FONT>");
    lines.Add("  ");
    static const RowFormat kEntry("<P><A HREF=\"Z%s.htm\"><FONT SIZE=\"4\">%s</FONT></A></P>");
    for (const std::string& entry : page.List().entries) {
        const EntryParts parts = SplitEntry(entry);
        lines.AddRow(kEntry, {parts.code, parts.name});
    }
    AddPageFooter(lines);
}

} // namespace

Page CustomerIndex() {
    return {.fileName = "ZRepIndex.htm", .records = {}, .reads = {}, .compose = MakeCustomerIndex};
}

} // namespace veldra
