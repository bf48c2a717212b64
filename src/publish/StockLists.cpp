// The replacement stock lists: one page per stock group, rows sorted in the list order.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/CharacterSet.h"
#include "platform/Collation.h"
#include "platform/RegionalSettings.h"
#include "platform/TextRoutines.h"
#include "publish/Publication.h"

namespace veldra {

namespace {

// One or two characters are widened to three with leading zeros; a double-byte character is one.
std::string SheetText(std::string_view sheet) {
    const std::size_t characters = CharacterCount(sheet, Regional().codePage);
    const std::size_t zeros = characters == 1 || characters == 2 ? 3 - characters : 0;
    return std::string(zeros, '0').append(sheet);
}

} // namespace

StockGroups::StockGroups(std::vector<std::int32_t> groups)
    : groups_(std::move(groups)), records_(groups_.size()) {}

const std::vector<std::size_t>& StockGroups::Of(std::int32_t group, Publication& on) {
    walked_.Run([&] { Walk(on); });
    const auto found = std::find(groups_.begin(), groups_.end(), group);
    static const std::vector<std::size_t> none;
    return found == groups_.end() ? none : records_[static_cast<std::size_t>(found - groups_.begin())];
}

void StockGroups::Walk(Publication& on) {
    for (auto& records : records_) records.clear(); // after a walk that failed, the next asking walks again
    Table& repairs = on.repairs;
    FieldRef groupCode = repairs.FieldByName("I_CODE");
    repairs.First();
    VisitRecords(on, repairs, [&] {
        const auto found = std::find(groups_.begin(), groups_.end(), groupCode.AsInteger());
        if (found != groups_.end())
            records_[static_cast<std::size_t>(found - groups_.begin())].push_back(repairs.Position());
    });
}

void MakeStockFile(Publication& publication, int group, std::string_view title, StockGroups& groups) {
    Table& repairs = publication.repairs;
    FieldRef serialNumber = repairs.FieldByName("SERIAL");
    FieldRef unitDate = repairs.FieldByName("UNIT_DATE");
    FieldRef sheetNumber = repairs.FieldByName("SHEET");
    FieldRef repairNumber = repairs.FieldByName("MOB_NBR");
    FieldRef unitType = repairs.FieldByName("UNIT_TYPE");
    FieldRef quantity = repairs.FieldByName("QUANTITY");
    FieldRef unitPrice = repairs.FieldByName("UNIT_PRICE");

    const std::vector<std::size_t>& records = groups.Of(group, publication);
    static const RowFormat kRow("<TR><TD>%S</TD><TD>%S</TD><TD>%s</TD><TD>%s</TD><TD>%s</TD>  <p>");
    PageBuffer filled; // the rows in table order, each where it was filled
    std::vector<std::string_view> rows;
    rows.reserve(records.size());
    std::string reference, serialCell, quantityCell, priceCell; // reused: no allocations per row
    constexpr std::size_t kPrefetchAhead = 8;
    for (std::size_t k = 0; k < records.size(); ++k) {
        if (k + kPrefetchAhead < records.size()) repairs.Prefetch(records[k + kPrefetchAhead]);
        repairs.MoveTo(records[k]);
        // The fields are read in this order, so a missing one fails where it always has.
        std::string_view serial = serialNumber.Text();
        const std::optional<std::int64_t> serialValue = ReadInt64(serial);
        if (!serialValue || *serialValue == 0) serial = unitDate.Text();
        const std::string sheet = SheetText(sheetNumber.Text());
        reference.assign("<P ALIGN=\"RIGHT\">").append(repairNumber.Text()).append(".").append(sheet);
        serialCell.assign("<P ALIGN=\"RIGHT\">").append(serial);
        const std::string_view unit = unitType.Text();
        quantityCell.assign("<P ALIGN=\"CENTER\">").append(quantity.Text());
        const double price = ReadFloat(unitPrice.Text());
        priceCell.assign("<P ALIGN=\"RIGHT\">").append(price == 0 ? "On request" : PriceForm(price));
        rows.push_back(filled.AddRow(kRow, {reference, quantityCell, unit, serialCell, priceCell}));
    }
    repairs.Last(); // past its end, as after a walk

    PageBuffer& page = publication.pageBuffer;
    page.Clear();
    AddPageHeader(page, title);
    page.Add("<TR><TD> - Ref Nbr - </TD>    <TD> - Qty - </TD><TD> - Unit Type - </TD><TD> - Serial - "
             "</TD><TD> - Unit price(USD) - </TD><p>");
    SortInListOrder(rows);
    for (const std::string_view row : rows) page.Add(row);
    AddPageFooter(page);
    publication.Save("REP_" + std::to_string(group) + "_Stock.htm");
}

} // namespace veldra
