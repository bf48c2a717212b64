// The page families, each declaring its pages (see Page): the customer index, the open repairs and all
// units lists, the stock lists and the customer repair sheets.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "publish/pages/Page.h"

namespace veldra {

Page CustomerIndex();           // ZRepIndex.htm, after the customer list is built and saved as cust.txt
Page OpenRepairList();          // ZOpenRepairs.htm
Page AllRepairList();           // ZAllRepairs.htm
std::vector<Page> StockLists(); // in the order they are written: 51, 55, 61, 65, 90
Page CustomerSheet(std::string_view entry); // Z<code>.htm, of an entry of the customer list

// The columns of the repair table that the pages read: a reading of it needs to keep no others.
inline const std::vector<std::string> kRepairColumnsRead = {
    "MOB_NBR",    "CUST_CODE",  "UNIT_TYPE", "CUST_REF",  "ONTV_DATE", "OK_TO_REP", "REP_DATE",  "I_CODE",
    "O_REP_STAT", "R_REP_STAT", "SERIAL",    "UNIT_DATE", "SHEET",     "QUANTITY",  "UNIT_PRICE"};

} // namespace veldra
