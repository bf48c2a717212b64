// Month and weekday names from Windows' own locale data.
#include "platform/Failure.h"
#include "platform/System.h"
#include "platform/windows/WindowsText.h"

namespace veldra::system {

namespace {

// A name the locale has: none fails, and is never an empty name on a page.
std::string NameOf(const std::wstring& locale, LCTYPE type, const std::string& localeId) {
    const std::string failed = "Cannot read the month and weekday names of locale " + localeId;
    std::string name = LocaleInfo(locale.c_str(), type, failed);
    if (name.empty()) throw Failure(failed);
    return name;
}

} // namespace

// The names alone are the standalone forms, the genitive ones those within a date.
DateNames DateNamesOf(const std::string& localeId) {
    const std::wstring locale = WindowsLocaleName(localeId);
    DateNames names;
    for (std::size_t i = 0; i < 12; ++i) {
        const auto month = static_cast<LCTYPE>(i);
        names.standaloneShort[i] = NameOf(locale, LOCALE_SABBREVMONTHNAME1 + month, localeId);
        names.standaloneLong[i] = NameOf(locale, LOCALE_SMONTHNAME1 + month, localeId);
        names.monthShort[i] =
            NameOf(locale, (LOCALE_SABBREVMONTHNAME1 + month) | LOCALE_RETURN_GENITIVE_NAMES, localeId);
        names.monthLong[i] =
            NameOf(locale, (LOCALE_SMONTHNAME1 + month) | LOCALE_RETURN_GENITIVE_NAMES, localeId);
    }
    // Windows counts the days from Monday (LOCALE_SDAYNAME1), the layer from Sunday.
    for (std::size_t i = 0; i < 7; ++i) {
        const auto day = static_cast<LCTYPE>((i + 6) % 7);
        names.weekdayShort[i] = NameOf(locale, LOCALE_SABBREVDAYNAME1 + day, localeId);
        names.weekdayLong[i] = NameOf(locale, LOCALE_SDAYNAME1 + day, localeId);
    }
    return names;
}

// Windows' pictures come to the layer in the letters it formats itself, so there is nothing more.
std::unique_ptr<DateForm> DateFormOf(const std::string&, const std::string&) {
    return nullptr;
}

} // namespace veldra::system
