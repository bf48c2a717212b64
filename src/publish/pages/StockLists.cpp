// The replacement stock lists: one page per stock group, rows sorted in the list order.
#include <optional>
#include <string>
#include <vector>

#include "platform/CharacterSet.h"
#include "platform/Collation.h"
#include "platform/RegionalSettings.h"
#include "platform/TextRoutines.h"
#include "publish/pages/PageFamilies.h"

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

// The page of one group: its rows are gathered, then the page is composed.
void MakeStockFile(PageContext& page, std::string_view title) {
    Table& repairs = page.Repairs();
    FieldRef serialNumber = repairs.FieldByName("SERIAL");
    FieldRef unitDate = repairs.FieldByName("UNIT_DATE");
    FieldRef sheetNumber = repairs.FieldByName("SHEET");
    FieldRef repairNumber = repairs.FieldByName("MOB_NBR");
    FieldRef unitType = repairs.FieldByName("UNIT_TYPE");
    FieldRef quantity = repairs.FieldByName("QUANTITY");
    FieldRef unitPrice = repairs.FieldByName("UNIT_PRICE");

    // Every cell's markup is in the format, so the places take field texts alone (see RowTexts).
    static const RowFormat kRow(
        "<TR><TD><P ALIGN=\"RIGHT\">%s.%s</TD><TD><P ALIGN=\"CENTER\">%s</TD><TD>%s</TD>"
        "<TD><P ALIGN=\"RIGHT\">%s</TD><TD><P ALIGN=\"RIGHT\">%s</TD>  <p>");
    PageBuffer filled; // the rows in table order, each where it was filled
    std::vector<std::string_view> rows;
    std::string priceCell; // reused: no allocations per row
    page.ForEachRecord([&] {
        // The fields are read in this order, so a missing one fails where it always has.
        std::string_view serial = serialNumber.Text();
        const std::optional<std::int64_t> serialValue = ReadInt64(serial);
        if (!serialValue || *serialValue == 0) serial = unitDate.Text();
        const std::string sheet = SheetText(sheetNumber.Text());
        const std::string_view number = repairNumber.Text();
        const std::string_view unit = unitType.Text();
        const std::string_view count = quantity.Text();
        priceCell.clear();
        AppendPrice(priceCell, unitPrice);
        rows.push_back(filled.AddRow(kRow, {number, sheet, count, unit, serial, priceCell}));
    });

    PageBuffer& lines = page.Buffer();
    lines.Clear();
    AddPageHeader(lines, title);
    lines.Add("<TR><TD> - Ref Nbr - </TD>    <TD> - Qty - </TD><TD> - Unit Type - </TD><TD> - Serial - "
              "</TD><TD> - Unit price(USD) - </TD><p>");
    if (SortInListOrder(rows)) {
        for (const std::string_view row : rows) lines.Add(row);
    } else {
        // Rows gathered in table order often are in the list order already (a table is kept in the
        // order of its numbers): they are taken as they lie, each with its CR LF.
        lines.TakeLines(filled);
    }
    AddPageFooter(lines);
}

} // namespace

std::vector<Page> StockLists() {
    std::vector<Page> pages;
    for (const StockPage& stock : kStockPages)
        pages.push_back(
            {.fileName = "REP_" + std::to_string(stock.group) + "_Stock.htm",
             .records = RecordsOfGroup{stock.group},
             // The columns read above and by the walk of the group (I_CODE); not the customer list.
             .reads = ReadsColumns{{"I_CODE", "SERIAL", "UNIT_DATE", "SHEET", "MOB_NBR", "UNIT_TYPE",
                                    "QUANTITY", "UNIT_PRICE"}},
             .compose = [title = stock.title](PageContext& page) { MakeStockFile(page, title); }});
    return pages;
}

} // namespace veldra
