// The replacement stock lists: one page per stock group, rows sorted in the list order.
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/CharacterSet.h"
#include "platform/Collation.h"
#include "platform/RegionalSettings.h"
#include "platform/TextRoutines.h"
#include "publish/Publication.h"
#include "publish/SideBySide.h"

namespace veldra {

namespace {

struct StockPage {
    int group;
    const char* title;
};

// The five stock lists, in the order they are written.
constexpr StockPage kStockPages[] = {
    {51, "Servo motor REPlacement Stock"},   {55, "Servo Drive REPlacement Stock"},
    {61, "Stepper motor REPlacement stock"}, {65, "Stepper Drive REPlacement Stock"},
    {90, "----- Special offers ----- "},
};

// The records of the stock groups, found in one walk shared by the stock lists of a run: each list walks
// the repair table reading I_CODE at every record, so the first walk finds the records of every group.
// Side by side, the first list to ask walks and the others wait for it; then each visits its records.
// One after the other, the first walk visits its own group's records as it meets them, as the page reads.
class StockGroups {
public:
    // Visits each record of a group, the table on it, in table order; leaves the table past its end.
    void ForEachRecord(int group, Publication& on, const std::function<void()>& visit) {
        Table& repairs = on.repairs;
        bool visited = false;
        walked_.Run([&] {
            Walk(on, group, on.OneAfterTheOther() ? &visit : nullptr);
            visited = on.OneAfterTheOther();
        });
        if (!visited) {
            VisitRecordsAt(repairs, std::span<const std::size_t>(Of(group)), visit);
        }
        repairs.Last(); // past its end, as after a walk
    }

private:
    std::vector<std::size_t>& Of(int group) {
        for (std::size_t k = 0; k < std::size(kStockPages); ++k)
            if (kStockPages[k].group == group) return records_[k];
        static std::vector<std::size_t> none;
        return none;
    }

    void Walk(Publication& on, int group, const std::function<void()>* visit) {
        for (auto& records : records_)
            records.clear(); // after a walk that failed, the next asking walks again
        Table& repairs = on.repairs;
        FieldRef groupCode = repairs.FieldByName("I_CODE");
        repairs.First();
        VisitRecords(on, repairs, [&] {
            const std::int32_t code = groupCode.AsInteger();
            for (std::size_t k = 0; k < std::size(kStockPages); ++k)
                if (kStockPages[k].group == code) records_[k].push_back(repairs.Position());
            if (visit && code == group) (*visit)();
        });
    }

    OnceForAllJobs walked_;
    std::vector<std::size_t> records_[std::size(kStockPages)]; // of each group
};

// One or two characters are widened to three with leading zeros; a double-byte character is one.
std::string SheetText(std::string_view sheet) {
    const std::size_t characters = CharacterCount(sheet, Regional().codePage);
    const std::size_t zeros = characters == 1 || characters == 2 ? 3 - characters : 0;
    return std::string(zeros, '0').append(sheet);
}

// The price cell's text: the field text read as a number in the price form, or "On request" for 0. Made
// from the stored digits where they are the value, without reading the text back.
void AppendPrice(std::string& cell, FieldRef& unitPrice) {
    if (const auto digits = unitPrice.Digits()) {
        if (digits->IsZero()) {
            cell.append("On request");
            return;
        }
        if (AppendPriceForm(cell, *digits)) return;
    }
    const double price = ReadFloat(unitPrice.Text());
    cell.append(price == 0 ? "On request" : PriceForm(price));
}

// The page of one group: its rows are gathered, then the page is composed and saved.
void MakeStockFile(Publication& publication, int group, std::string_view title, StockGroups& groups) {
    const std::string fileName = "REP_" + std::to_string(group) + "_Stock.htm";
    // The columns read below and by the walk of the groups (I_CODE); not the customer list.
    const std::optional<Hash128> inputs = ListInputs(
        publication, fileName,
        {"I_CODE", "SERIAL", "UNIT_DATE", "SHEET", "MOB_NBR", "UNIT_TYPE", "QUANTITY", "UNIT_PRICE"}, false);
    if (publication.KeepsComposed(inputs, fileName)) return;
    Table& repairs = publication.repairs;
    FieldRef serialNumber = repairs.FieldByName("SERIAL");
    FieldRef unitDate = repairs.FieldByName("UNIT_DATE");
    FieldRef sheetNumber = repairs.FieldByName("SHEET");
    FieldRef repairNumber = repairs.FieldByName("MOB_NBR");
    FieldRef unitType = repairs.FieldByName("UNIT_TYPE");
    FieldRef quantity = repairs.FieldByName("QUANTITY");
    FieldRef unitPrice = repairs.FieldByName("UNIT_PRICE");

    static const RowFormat kRow("<TR><TD>%S</TD><TD>%S</TD><TD>%s</TD><TD>%s</TD><TD>%s</TD>  <p>");
    PageBuffer filled; // the rows in table order, each where it was filled
    std::vector<std::string_view> rows;
    std::string reference, serialCell, quantityCell, priceCell; // reused: no allocations per row
    groups.ForEachRecord(group, publication, [&] {
        // The fields are read in this order, so a missing one fails where it always has.
        std::string_view serial = serialNumber.Text();
        const std::optional<std::int64_t> serialValue = ReadInt64(serial);
        if (!serialValue || *serialValue == 0) serial = unitDate.Text();
        const std::string sheet = SheetText(sheetNumber.Text());
        reference.assign("<P ALIGN=\"RIGHT\">").append(repairNumber.Text()).append(".").append(sheet);
        serialCell.assign("<P ALIGN=\"RIGHT\">").append(serial);
        const std::string_view unit = unitType.Text();
        quantityCell.assign("<P ALIGN=\"CENTER\">").append(quantity.Text());
        priceCell.assign("<P ALIGN=\"RIGHT\">");
        AppendPrice(priceCell, unitPrice);
        rows.push_back(filled.AddRow(kRow, {reference, quantityCell, unit, serialCell, priceCell}));
    });

    PageBuffer& page = publication.pageBuffer;
    page.Clear();
    AddPageHeader(page, title);
    page.Add("<TR><TD> - Ref Nbr - </TD>    <TD> - Qty - </TD><TD> - Unit Type - </TD><TD> - Serial - "
             "</TD><TD> - Unit price(USD) - </TD><p>");
    SortInListOrder(rows);
    for (const std::string_view row : rows) page.Add(row);
    AddPageFooter(page);
    publication.Save(fileName);
    publication.Composed(inputs);
}

} // namespace

void AddStockListJobs(PageJobs& jobs) {
    const auto groups = std::make_shared<StockGroups>();
    for (const StockPage& page : kStockPages)
        jobs.emplace_back(
            [page, groups](Publication& job) { MakeStockFile(job, page.group, page.title, *groups); });
}

} // namespace veldra
