// The user's regional settings: date, time and number forms, collation locale, system code page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace veldra {

struct RegionalSettings {
    // Locales are named by ids in ICU's form ("de_DE", "sr_Latn_RS"); on Windows they stand for the
    // locale names "de-DE", "sr-Latn-RS".
    std::string dateLocale;       // locale id whose patterns give the date and time forms
    std::string numberLocale;     // locale id whose symbols give the separators
    std::string collationLocale;  // locale id of the list order
    std::string shortDatePattern; // pattern in ICU's letters (UTF-8), the year widened to four digits
    std::string longTimePattern;  // the same for the time, no-break spaces made blanks
    std::string amDesignator;     // in the system code page
    std::string pmDesignator;
    std::string decimalSeparator;  // in the system code page
    std::string thousandSeparator; // in the system code page
    int codePage = 1252;           // the system (ANSI) code page

    // All aspects from one locale, e.g. "de_DE"; "C", "POSIX" and "" mean en_US.
    static RegionalSettings ForLocale(std::string_view localeName);
    // From LC_ALL, then the category's own variable (LC_TIME, LC_NUMERIC, LC_COLLATE, LC_CTYPE), then LANG;
    // on Windows the user's own settings and the system code page.
    static RegionalSettings FromEnvironment();
};

// The settings in force: read from the environment at first use, replaced by SetRegional.
const RegionalSettings& Regional();
void SetRegional(const RegionalSettings& settings);
// Changes whenever SetRegional puts settings in force, so forms derived from them can be rebuilt lazily.
std::uint64_t RegionalGeneration();

// The character set of the console: what the locale name of the character category (LC_ALL, LC_CTYPE,
// LANG) names after its dot, without its "@" modifier; "UTF-8" when it names none. On Windows the
// console's output code page, "CP<n>".
std::string ConsoleCharset();

// The locale id of a POSIX locale name ("de_DE.UTF-8" -> "de_DE", "sr_RS@latin" -> "sr_Latn_RS");
// "C", "POSIX", "" and locales the system has no data for give en_US.
std::string IcuLocaleId(std::string_view localeName);

// The Windows ANSI code page of a locale's language, as Windows sets it: 874 (Thai), 932 (Japanese),
// 936 and 950 (Chinese, simplified and traditional), 949 (Korean), 1250 to 1258, otherwise 1252.
int AnsiCodePageOf(std::string_view localeName);

} // namespace veldra
