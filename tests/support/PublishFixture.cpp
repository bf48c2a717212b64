// The page tests' fixture: a repair table and a customer table written with our dBase writer.
#include "PublishFixture.h"

#include <algorithm>

#include "platform/CharacterSet.h"
#include "platform/RegionalSettings.h"
#include "publish/pages/PageFamilies.h"

namespace veldra::testing {

std::vector<DbfColumn> RepairColumns() {
    return {{"CUST_CODE", 'C', 10}, {"MOB_NBR", 'C', 8},    {"UNIT_TYPE", 'C', 30}, {"CUST_REF", 'C', 20},
            {"ONTV_DATE", 'D', 8},  {"OK_TO_REP", 'D', 8},  {"REP_DATE", 'D', 8},   {"I_CODE", 'C', 4},
            {"O_REP_STAT", 'C', 2}, {"R_REP_STAT", 'C', 2}, {"SERIAL", 'C', 20},    {"UNIT_DATE", 'C', 10},
            {"SHEET", 'C', 5},      {"QUANTITY", 'N', 4},   {"UNIT_PRICE", 'C', 20}};
}

std::vector<DbfColumn> RepairColumnsWithout(const std::string& name) {
    std::vector<DbfColumn> columns = RepairColumns();
    std::erase_if(columns, [&](const DbfColumn& column) { return column.name == name; });
    return columns;
}

PublishFixture::PublishFixture(std::string_view locale) : regional_(locale) {}

void PublishFixture::WriteRepairs(const std::vector<RepairRow>& rows, const std::vector<DbfColumn>& columns) {
    DbfWriter table(columns);
    for (const RepairRow& row : rows) {
        std::vector<std::string> values;
        for (const DbfColumn& column : columns) {
            const std::string& n = column.name;
            values.push_back(n == "CUST_CODE"    ? row.code
                             : n == "MOB_NBR"    ? row.mob
                             : n == "UNIT_TYPE"  ? row.unit
                             : n == "CUST_REF"   ? row.ref
                             : n == "ONTV_DATE"  ? row.ontv
                             : n == "OK_TO_REP"  ? row.ok
                             : n == "REP_DATE"   ? row.rep
                             : n == "I_CODE"     ? row.icode
                             : n == "O_REP_STAT" ? row.open
                             : n == "R_REP_STAT" ? row.returned
                             : n == "SERIAL"     ? row.serial
                             : n == "UNIT_DATE"  ? row.unitDate
                             : n == "SHEET"      ? row.sheet
                             : n == "QUANTITY"   ? row.qty
                             : n == "UNIT_PRICE" ? row.price
                                                 : std::string());
        }
        table.Add(values);
    }
    table.Write(RepairPath());
}

void PublishFixture::WriteCustomers(const std::vector<CustomerRow>& rows) {
    DbfWriter table({{"CUST_CODE", 'C', 10}, {"CUST_NAME", 'C', 40}, {"COUNTRY", 'C', 20}});
    for (const CustomerRow& row : rows) table.Add({row.code, row.name, row.country});
    table.Write(Folder() / "Customer.DBF");
}

void PublishFixture::Open() {
    repairs.SetTableName(RepairPath().string());
    repairs.SetColumnsRead(kRepairColumnsRead); // as the programs read it
    repairs.Open();
    customers.SetTableName((Folder() / "Customer.DBF").string());
    customers.Open();
}

void PublishFixture::Step1(const Step1Options& options) {
    Publication publication = Run();
    RunStep1(publication, options);
}

void PublishFixture::Step2() {
    Publication publication = Run();
    RunStep2(publication);
}

std::vector<std::string> PublishFixture::OutputFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Folder())) {
        const std::string name = entry.path().filename().string();
        const std::string extension = entry.path().extension().string();
        if (extension != ".DBF" && extension != ".dbf") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

std::string Page(const std::string& title, const std::vector<std::string>& body) {
    std::vector<std::string> lines = {
        "<HTML>",
        "<HEAD><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=" +
            BrowserCharsetName(Regional().codePage) + "\">",
        "<TITLE>" + title + "</TITLE>",
        "</HEAD>",
        "<BODY BACKGROUND=\"Wall.gif\">",
        "<H1>" + title + "</H1><TABLE BORDER=1 CELLSPACING=4 FONTFACE=\"Helvetica,Arial\">"};
    lines.insert(lines.end(), body.begin(), body.end());
    for (const char* line :
         {"</TABLE> <HR>",
          "<SPAN STYLE=\"Font-Size : 6pt\">----- Halvoren, a global compagny in motion --------</SPAN>",
          "</BODY>", "</HTML>"})
        lines.emplace_back(line);
    return Lines(lines);
}

} // namespace veldra::testing
