// veldra-make-tables: writes a repair table and "Customer.DBF" such as a repair service keeps, with our
// own dBase writer, for the bundled samples and the benchmark. The same arguments always give the same
// records.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "DbfWriter.h"
#include "platform/CodePage.h"

namespace {

using veldra::testing::DbfColumn;
using veldra::testing::DbfWriter;

// A small deterministic generator (the standard distributions differ between libraries).
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ULL + 1) {}
    std::uint64_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
    int Between(int low, int high) { return low + Below(high - low + 1); }
    bool Chance(int percent) { return Below(100) < percent; }
    template <typename T> const T& Pick(const std::vector<T>& items) {
        return items[Below(static_cast<int>(items.size()))];
    }

private:
    std::uint64_t state_;
};

// The service's customers: each name is in code page 850, the tables' code page, and with its own
// country, city and telephone prefix.
struct Company {
    const char* name; // UTF-8
    const char* country;
    const char* city;
    const char* phone;
};

const std::vector<Company> kCompanies = {
    {"Müller Antriebstechnik", "Germany", "Stuttgart", "+49 711"},
    {"Société Générale d'Automation", "France", "Lyon", "+33 4"},
    {"Ångström Robotik AB", "Sweden", "Västerås", "+46 21"},
    {"Nørgaard Maskiner", "Denmark", "Odense", "+45 66"},
    {"Peña Industrial", "Spain", "Bilbao", "+34 94"},
    {"Hoffmann & Söhne", "Germany", "Bielefeld", "+49 521"},
    {"Brightline Packaging", "UK", "Leeds", "+44 113"},
    {"Kowalski Motion", "Poland", "Poznan", "+48 61"},
    {"Nyström Hydraulik", "Sweden", "Göteborg", "+46 31"},
    {"Dupré Électronique", "France", "Grenoble", "+33 4"},
    {"Vásquez Controles", "Spain", "Valencia", "+34 96"},
    {"Rossi Macchine", "Italy", "Bologna", "+39 051"},
    {"Öztürk Makina", "Turkey", "Bursa", "+90 224"},
    {"Järvinen Oy", "Finland", "Tampere", "+358 3"},
    {"Smith Ltd", "UK", "Birmingham", "+44 121"},
    {"Van den Berg BV", "Netherlands", "Eindhoven", "+31 40"},
    {"O'Neill Engineering", "Ireland", "Cork", "+353 21"},
    {"Schäfer Präzision", "Germany", "Nürnberg", "+49 911"},
    {"Costa & Filhos", "Portugal", "Porto", "+351 22"},
    {"Nakamura Trading Europe", "Netherlands", "Amstelveen", "+31 20"},
    {"Fischer Fördertechnik", "Austria", "Linz", "+43 732"},
    {"Lindqvist Pack", "Sweden", "Malmö", "+46 40"},
    {"Baker Tools & Co", "UK", "Sheffield", "+44 114"},
    {"García Hermanos", "Spain", "Zaragoza", "+34 976"},
    {"Weiß Automation", "Switzerland", "Winterthur", "+41 52"},
    {"Kühne Verpackung", "Germany", "Hamburg", "+49 40"},
    {"Chen Precision", "Singapore", "Singapore", "+65 6"},
    {"Dubois Systèmes", "Belgium", "Liège", "+32 4"},
    {"Moreau Mécanique", "France", "Nantes", "+33 2"},
    {"Novák Strojírny", "Czech Republic", "Brno", "+420 5"},
};

// The stock lists' groups (the I_CODE of a unit in stock), with the unit types of each and their prices
// in whole dollars.
struct StockGroup {
    int code;
    std::vector<std::string> unitTypes;
    int lowestPrice, highestPrice;
};

const std::vector<StockGroup> kStockGroups = {
    {51, {"SM 60-3000", "SM 80-2000", "SM 100-1500", "SM 130-2000", "BLM 110"}, 380, 2400},
    {55, {"SD 10 A", "SD 25 A", "SD 50 A", "SERVO PACK 400V"}, 520, 3200},
    {61, {"STM 57", "STM 86 H", "STM 110"}, 90, 650},
    {65, {"STD 4.2", "STD 8 HiRes"}, 140, 950},
    {90, {"AXIS CTRL 2", "ENC 2048", "DRIVE 400V", "SM 60-3000", "STD 4.2"}, 60, 1200},
};

// The units customers send in, and what was done to them (the Action codes of action.htm).
const std::vector<std::string> kUnitTypes = {
    "SM 60-3000", "SD 25 A",    "STM 86 H",    "STD 4.2",     "SM 80-2000",  "SD 10 A",    "STM 57",
    "BLM 110",    "SERVO PACK", "AXIS CTRL 2", "SM 100-1500", "STD 8 HiRes", "DRIVE 400V", "ENC 2048"};
const std::vector<std::string> kFaults = {
    "No output",    "Overcurrent alarm", "Encoder fault", "Bearing noise", "Overheats",
    "Display dead", "Intermittent",      "Burnt smell",   "Brake stuck",   "Position error"};
const std::vector<int> kRepairActions = {10, 12, 20, 33, 40, 52, 60, 70, 75, 80, 99};
const std::vector<std::string> kTechnicians = {"AK", "BM", "CS", "DW", "EL", "FN", "GR"};

// The service's own code for the units it keeps in stock: no customer of the customer table.
const std::string kStockCode = "STOCK";

// Days since 1970-01-01 and back (the proleptic Gregorian calendar).
int DaysFromCivil(int year, int month, int day) {
    year -= month <= 2;
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int yearOfEra = year - era * 400;
    const int dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

std::string DateText(int days) {
    days += 719468;
    const int era = (days >= 0 ? days : days - 146096) / 146097;
    const int dayOfEra = days - era * 146097;
    const int yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int shifted = (5 * dayOfYear + 2) / 153;
    const int day = dayOfYear - (153 * shifted + 2) / 5 + 1;
    const int month = shifted < 10 ? shifted + 3 : shifted - 9;
    const int year = yearOfEra + era * 400 + (month <= 2);
    char text[40];
    std::snprintf(text, sizeof text, "%04d%02d%02d", year, month, day);
    return text;
}

// The next working day on or after a day (1970-01-01 was a Thursday).
int WorkingDay(int days) {
    const int weekday = (days + 3) % 7; // 0 Monday
    return weekday >= 5 ? days + (7 - weekday) : days;
}

// The tables cover three years of work, up to the day they were "taken".
const int kFirstDay = DaysFromCivil(2022, 1, 3);
const int kToday = DaysFromCivil(2024, 12, 20);

std::string Number(long value) {
    return std::to_string(value);
}

std::string Money(long cents) {
    char text[32];
    std::snprintf(text, sizeof text, "%ld.%02ld", cents / 100, cents % 100);
    return text;
}

std::string CustomerCode(int index) {
    char text[16];
    std::snprintf(text, sizeof text, "C%05d", index);
    return text;
}

constexpr int kCp850 = 850;
constexpr std::uint8_t kCp850Driver = 0x02;

// A text in code page 850, which must hold every character of it.
std::string InCp850(const std::string& utf8) {
    const std::string text = veldra::FromUtf8(utf8, kCp850);
    if (veldra::ToUtf8(text, kCp850) != utf8)
        throw std::runtime_error("code page 850 lacks a character of " + utf8);
    return text;
}

void WriteCustomers(const std::filesystem::path& path, int customers, Random& random) {
    DbfWriter table({{"CUST_CODE", 'C', 8},
                     {"CUST_NAME", 'C', 40},
                     {"COUNTRY", 'C', 15},
                     {"CITY", 'C', 20},
                     {"PHONE", 'C', 16},
                     {"CREATED", 'D', 8}},
                    0x03, kCp850Driver);
    for (int i = 0; i < customers; ++i) {
        const Company& company = kCompanies[i % kCompanies.size()];
        std::string name = company.name;
        if (i >= static_cast<int>(kCompanies.size())) name += " " + Number(i / kCompanies.size() + 1);
        table.Add({CustomerCode(i), InCp850(name), company.country, InCp850(company.city),
                   std::string(company.phone) + " " + Number(100000 + random.Below(900000)),
                   DateText(DaysFromCivil(1995, 1, 1) + random.Below(9000))});
    }
    table.Write(path);
}

// One unit of a customer, received on a day: approved for repair some days later, ready some days
// after that, unless still in the workshop on the day the tables were taken.
std::vector<std::string> CustomerRepair(long number, const std::string& code, int received, Random& random) {
    const int approved = WorkingDay(received + random.Between(1, 9));
    const int ready = WorkingDay(approved + random.Between(2, 24));
    // Of the units of the last months, a few wait for parts.
    const bool waitsForParts = kToday - received < 120 && random.Chance(15);
    const bool hasApproval = approved <= kToday;
    const bool isReady = hasApproval && ready <= kToday && !waitsForParts;
    const bool warranty = random.Chance(25);
    return {Number(number),
            code,
            random.Pick(kUnitTypes),
            random.Chance(70) ? "PO-" + Number(10000 + random.Below(89999)) : "",
            DateText(received),
            hasApproval ? DateText(approved) : "",
            isReady ? DateText(ready) : "",
            Number(random.Pick(kRepairActions)),
            isReady ? "" : "O",
            "",
            random.Chance(90) ? Number(1000000 + random.Below(8999999)) : "N/A",
            Number(random.Between(1, 12)) + "/" + Number(random.Between(2012, 2023)),
            Number(random.Between(1, 199)),
            "1",
            "0",
            random.Pick(kFaults),
            random.Pick(kTechnicians),
            warranty ? "T" : "F",
            warranty ? "0.00" : Money(8000 + random.Below(140000)),
            random.Chance(15) ? "Call before delivery" : ""};
}

// A unit the service took into its replacement stock on a day: in one of the stock lists' groups, with
// a price (or none, "On request"), and never a customer's repair.
std::vector<std::string> StockUnit(long number, int received, Random& random) {
    const StockGroup& group = random.Pick(kStockGroups);
    const long price = random.Chance(8) ? 0 : 100L * random.Between(group.lowestPrice, group.highestPrice);
    const bool serialKnown = random.Chance(85);
    return {Number(number),
            kStockCode,
            random.Pick(group.unitTypes),
            "",
            DateText(received),
            "",
            "",
            Number(group.code),
            "",
            "R",
            serialKnown ? Number(1000000 + random.Below(8999999)) : "0",
            Number(random.Between(1, 12)) + "/" + Number(random.Between(2015, 2024)),
            Number(random.Between(1, 199)),
            Number(random.Between(1, 3)),
            Money(price),
            "",
            random.Pick(kTechnicians),
            "F",
            "0.00",
            random.Chance(10) ? "Tested, as new" : ""};
}

void WriteRepairs(const std::filesystem::path& path, long records, int customers, int missingPercent,
                  Random& random) {
    DbfWriter table(
        {{"MOB_NBR", 'C', 8},     {"CUST_CODE", 'C', 8},  {"UNIT_TYPE", 'C', 20},     {"CUST_REF", 'C', 15},
         {"ONTV_DATE", 'D', 8},   {"OK_TO_REP", 'D', 8},  {"REP_DATE", 'D', 8},       {"I_CODE", 'N', 3},
         {"O_REP_STAT", 'C', 1},  {"R_REP_STAT", 'C', 1}, {"SERIAL", 'C', 12},        {"UNIT_DATE", 'C', 10},
         {"SHEET", 'C', 3},       {"QUANTITY", 'N', 4},   {"UNIT_PRICE", 'N', 12, 2}, {"FAULT", 'C', 40},
         {"TECHNICIAN", 'C', 10}, {"WARRANTY", 'L', 1},   {"COST", 'N', 10, 2},       {"NOTE", 'C', 30}},
        0x03, kCp850Driver);
    // Codes that "Customer.DBF" lacks (customers removed from it since), when asked for.
    const int missingCodes = missingPercent == 0 ? 0 : customers * missingPercent / 100 + 1;
    const long span = kToday - kFirstDay;
    for (long i = 0; i < records; ++i) {
        // Records are in the order the units came in: their numbers and days rise together.
        const int received = WorkingDay(kFirstDay + static_cast<int>(span * i / (records > 0 ? records : 1)));
        if (random.Chance(30)) {
            table.Add(StockUnit(10000 + i, std::min(received, kToday), random));
            continue;
        }
        // Some customers send far more units than others.
        const int pool = customers + missingCodes;
        const int customer =
            random.Chance(50)
                ? random.Below(pool)
                : static_cast<int>(static_cast<long>(random.Below(pool)) * random.Below(pool) / pool);
        table.Add(CustomerRepair(10000 + i, CustomerCode(customer), std::min(received, kToday), random));
    }
    table.Write(path);
}

int Usage() {
    std::fputs(
        "usage: veldra-make-tables [--records N] [--customers N] [--missing PERCENT] [--seed N] [--out DIR]\n"
        "Writes DIR/REPAIRS.DBF and DIR/Customer.DBF (code page 850); --missing: the share of\n"
        "customer codes of the repairs that Customer.DBF lacks (default 0).\n",
        stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    long records = 400;
    int customers = 30;
    int missing = 0;
    std::uint64_t seed = 1;
    std::filesystem::path out = ".";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return Usage();
        const std::string value = argv[++i];
        if (arg == "--records")
            records = std::stol(value);
        else if (arg == "--customers")
            customers = std::stoi(value);
        else if (arg == "--missing")
            missing = std::stoi(value);
        else if (arg == "--seed")
            seed = std::stoull(value);
        else if (arg == "--out")
            out = value;
        else
            return Usage();
    }
    if (records < 0 || customers < 1 || missing < 0 || missing > 100) return Usage();
    try {
        std::filesystem::create_directories(out);
        Random random(seed);
        WriteCustomers(out / "Customer.DBF", customers, random);
        WriteRepairs(out / "REPAIRS.DBF", records, customers, missing, random);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "veldra-make-tables: %s\n", error.what());
        return 1;
    }
    return 0;
}
