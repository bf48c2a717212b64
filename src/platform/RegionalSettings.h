// The user's regional settings: date, time and number forms, collation locale, system code page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace veldra {

struct RegionalSettings {
    std::string dateLocale;      // ICU locale id whose patterns give the date and time forms
    std::string numberLocale;    // ICU locale id whose symbols give the separators
    std::string collationLocale; // ICU locale id of the list order
    std::string shortDatePattern;  // ICU pattern (UTF-8), the year widened to four digits
    std::string longTimePattern;   // ICU medium time pattern (UTF-8), no-break spaces made blanks
    std::string amDesignator;      // in the system code page
    std::string pmDesignator;
    std::string decimalSeparator;  // in the system code page
    std::string thousandSeparator; // in the system code page
    int codePage = 1252;           // the system (ANSI) code page

    // All aspects from one locale, e.g. "de_DE"; "C", "POSIX" and "" mean en_US.
    static RegionalSettings ForLocale(std::string_view localeName);
    // From LC_ALL, then the category's own variable (LC_TIME, LC_NUMERIC, LC_COLLATE, LC_CTYPE), then LANG.
    static RegionalSettings FromEnvironment();
};

// The settings in force: read from the environment at first use, replaced by SetRegional.
const RegionalSettings& Regional();
void SetRegional(const RegionalSettings& settings);
// Changes whenever SetRegional puts settings in force, so forms derived from them can be rebuilt lazily.
std::uint64_t RegionalGeneration();

// The character set of the console: what the locale name of the character category (LC_ALL, LC_CTYPE,
// LANG) names after its dot, without its "@" modifier; "UTF-8" when it names none.
std::string ConsoleCharset();

// The ICU locale id of a POSIX locale name ("de_DE.UTF-8" -> "de_DE"); "C", "POSIX" and "" give en_US.
std::string IcuLocaleId(std::string_view localeName);

// The Windows ANSI code page of a locale's language, as Windows sets it: 874 (Thai), 932 (Japanese),
// 936 and 950 (Chinese, simplified and traditional), 949 (Korean), 1250 to 1258, otherwise 1252.
int AnsiCodePageOf(std::string_view localeName);

} // namespace veldra
