// The user's regional settings, taken from the locale environment through ICU's locale data.
#include "platform/RegionalSettings.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <set>

#include <unicode/datefmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>

#include "platform/CodePage.h"
#include "platform/Failure.h"
#include "platform/System.h"
#include "platform/icu/IcuStatus.h"

namespace veldra {

namespace {

// Blanks stand in for the no-break spaces of ICU's patterns, and the invisible direction marks of
// some locales go, since the system code pages have neither.
icu::UnicodeString PlainPattern(const icu::UnicodeString& pattern) {
    icu::UnicodeString plain;
    for (int32_t i = 0; i < pattern.length();) {
        const UChar32 c = pattern.char32At(i);
        i += U16_LENGTH(c);
        if (c == 0x202F || c == 0x00A0 || c == 0x2007) {
            plain.append(static_cast<UChar>(' '));
        } else if (u_charType(c) == U_FORMAT_CHAR) {
            continue;
        } else {
            plain.append(c);
        }
    }
    return plain;
}

// The short date shows the year in four digits whatever the locale's pattern asks: a year of fewer
// letters than four (outside quoted text) becomes "yyyy", so the year 1 is 0001, not 1 or 01.
icu::UnicodeString WidenYear(const icu::UnicodeString& pattern) {
    icu::UnicodeString wide;
    bool quoted = false;
    for (int32_t i = 0; i < pattern.length();) {
        const UChar c = pattern.charAt(i);
        if (c == '\'') {
            quoted = !quoted;
            wide.append(c);
            ++i;
            continue;
        }
        if (!quoted && c == 'y') {
            int32_t run = 0;
            while (i + run < pattern.length() && pattern.charAt(i + run) == 'y') ++run;
            for (int32_t k = 0; k < std::max(run, 4); ++k) wide.append(static_cast<UChar>('y'));
            i += run;
            continue;
        }
        wide.append(c);
        ++i;
    }
    return wide;
}

std::string Utf8Of(const icu::UnicodeString& text) {
    std::string utf8;
    system::Made(text).toUTF8String(utf8);
    return utf8;
}

// Separators such as French's narrow no-break space become the no-break space that the ANSI code pages have.
std::string SeparatorIn(const icu::UnicodeString& symbol, int codePage) {
    icu::UnicodeString mapped(symbol);
    mapped.findAndReplace(icu::UnicodeString(static_cast<UChar>(0x202F)),
                          icu::UnicodeString(static_cast<UChar>(0x00A0)));
    return FromUtf8(Utf8Of(mapped), codePage);
}

// What DateFormat's factories make when they cannot read the locale's own patterns (they tell no one):
// their last resort, whatever the style asked ("yMMdd hh:mm a" in the ICU of today, with four y before).
bool IsLastResortPattern(const icu::UnicodeString& pattern) {
    return pattern == icu::UnicodeString(u"yMMdd hh:mm a") ||
           pattern == icu::UnicodeString(u"yyyyMMdd hh:mm a");
}

// The pattern of one of the locale's date or time styles; a failure, or the factory's silent last
// resort in place of the locale's own pattern, fails.
std::string PatternOf(const icu::DateFormat* format, const std::string& localeId) {
    const auto* simple = dynamic_cast<const icu::SimpleDateFormat*>(format);
    // The factories make nothing else, and nothing only for want of memory.
    if (!simple) throw std::bad_alloc();
    icu::UnicodeString pattern;
    simple->toPattern(pattern);
    if (IsLastResortPattern(system::Made(pattern)))
        throw Failure("Cannot read the date and time forms of locale " + localeId);
    return Utf8Of(pattern);
}

RegionalSettings Build(const std::string& dateId, const std::string& numberId, const std::string& collationId,
                       int codePage) {
    RegionalSettings settings;
    settings.dateLocale = dateId;
    settings.numberLocale = numberId;
    settings.collationLocale = collationId;
    settings.codePage = codePage;

    const icu::Locale dateLocale(dateId.c_str());
    system::Made(dateLocale);
    const std::unique_ptr<icu::DateFormat> shortDate(
        icu::DateFormat::createDateInstance(icu::DateFormat::kShort, dateLocale));
    const std::string datePattern = PatternOf(shortDate.get(), dateId);
    const std::unique_ptr<icu::DateFormat> mediumTime(
        icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, dateLocale));
    const std::string timePattern = PatternOf(mediumTime.get(), dateId);
    settings.shortDatePattern = Utf8Of(WidenYear(PlainPattern(icu::UnicodeString::fromUTF8(datePattern))));
    settings.longTimePattern = Utf8Of(PlainPattern(icu::UnicodeString::fromUTF8(timePattern)));

    // The designators of the format just made: its symbols are the locale's (a symbol set made anew
    // would read the locale's data again, which ICU does not always survive without memory).
    const icu::DateFormatSymbols* dateSymbols =
        dynamic_cast<const icu::SimpleDateFormat&>(*shortDate).getDateFormatSymbols();
    if (!dateSymbols) throw std::bad_alloc();
    int32_t count = 0;
    const icu::UnicodeString* amPm = dateSymbols->getAmPmStrings(count);
    if (!amPm || count < 2) throw Failure("Cannot read the date and time forms of locale " + dateId);
    settings.amDesignator = FromUtf8(Utf8Of(amPm[0]), codePage);
    settings.pmDesignator = FromUtf8(Utf8Of(amPm[1]), codePage);

    // Numbers are written with ASCII digits, so the separators are those of the Latin digits.
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale numberLocale(numberId.c_str());
    system::Made(numberLocale);
    numberLocale.setKeywordValue("numbers", "latn", status);
    system::Check(status, "Cannot read the number forms of locale " + numberId);
    status = U_ZERO_ERROR;
    icu::DecimalFormatSymbols numberSymbols(numberLocale, status);
    system::Check(status, "Cannot read the number forms of locale " + numberId);
    settings.decimalSeparator =
        SeparatorIn(numberSymbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol), codePage);
    settings.thousandSeparator =
        SeparatorIn(numberSymbols.getSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol), codePage);
    if (settings.decimalSeparator.empty()) settings.decimalSeparator = ".";
    return settings;
}

// The locale name that governs one category, as the C library chooses it.
std::string EnvironmentLocale(const char* category) {
    for (const char* name : {"LC_ALL", category, "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return value;
    }
    return {};
}

// Whether ICU has locale data for a language; for others it would fall back to its own default locale.
bool IcuKnowsLanguage(const char* language) {
    static const std::set<std::string> languages = [] {
        std::set<std::string> known;
        int32_t count = 0;
        const icu::Locale* available = icu::Locale::getAvailableLocales(count);
        if (!available || count == 0) throw std::bad_alloc(); // its list is made at first use
        for (int32_t i = 0; i < count; ++i) known.insert(available[i].getLanguage());
        return known;
    }();
    return languages.count(language) != 0;
}

} // namespace

std::string IcuLocaleId(std::string_view localeName) {
    const system::LocaleName parsed = system::ParseLocaleName(localeName);
    if (parsed.name.empty()) return "en_US";
    icu::Locale locale = icu::Locale::createCanonical(parsed.name.c_str());
    if (locale.isBogus()) {
        // A name ICU cannot read means en_US; one it reads, made in vain, means memory ran out.
        UErrorCode status = U_ZERO_ERROR;
        char canonical[ULOC_FULLNAME_CAPACITY];
        uloc_canonicalize(parsed.name.c_str(), canonical, sizeof canonical, &status);
        if (status == U_MEMORY_ALLOCATION_ERROR || U_SUCCESS(status)) throw std::bad_alloc();
        return "en_US";
    }
    if (!IcuKnowsLanguage(locale.getLanguage())) return "en_US";
    const std::string script = parsed.script.empty() ? std::string(locale.getScript()) : parsed.script;
    std::string id = locale.getLanguage();
    if (!script.empty()) id += "_" + script;
    if (*locale.getCountry()) id += std::string("_") + locale.getCountry();
    return id;
}

int AnsiCodePageOf(std::string_view localeName) {
    const icu::Locale locale(IcuLocaleId(localeName).c_str());
    system::Made(locale);
    const std::string language = locale.getLanguage();
    const std::string script = locale.getScript();
    const std::string country = locale.getCountry();
    auto is = [&language](std::initializer_list<const char*> languages) {
        for (const char* one : languages)
            if (language == one) return true;
        return false;
    };
    // Languages written in either script follow the script named, else their usual one.
    if (is({"sr", "bs", "az", "uz"}) && script == "Cyrl") return 1251;
    if (is({"sr", "bs"}) && script == "Latn") return 1250;
    if (is({"zh"})) {
        const bool traditional =
            script == "Hant" || (script.empty() && (country == "TW" || country == "HK" || country == "MO"));
        return traditional ? 950 : 936;
    }
    if (is({"th"})) return 874;
    if (is({"ja"})) return 932;
    if (is({"ko"})) return 949;
    if (is({"cs", "pl", "hu", "sk", "sl", "hr", "ro", "sq", "bs", "sh", "tk"})) return 1250;
    if (is({"ru", "uk", "be", "bg", "mk", "sr", "kk", "ky", "mn", "tt", "tg", "ba", "sah", "cv"}))
        return 1251;
    if (is({"el"})) return 1253;
    if (is({"tr", "az", "uz"})) return 1254;
    if (is({"he"})) return 1255;
    if (is({"ar", "fa", "ur", "ug", "prs"})) return 1256;
    if (is({"lt", "lv", "et"})) return 1257;
    if (is({"vi"})) return 1258;
    return 1252;
}

std::string ConsoleCharset() {
    std::string name = EnvironmentLocale("LC_CTYPE");
    if (const auto at = name.find('@'); at != std::string::npos) name.erase(at);
    const auto dot = name.find('.');
    if (dot == std::string::npos || dot + 1 == name.size()) return "UTF-8";
    return name.substr(dot + 1);
}

RegionalSettings RegionalSettings::ForLocale(std::string_view localeName) {
    const std::string id = IcuLocaleId(localeName);
    return Build(id, id, id, AnsiCodePageOf(id));
}

RegionalSettings RegionalSettings::FromEnvironment() {
    return Build(IcuLocaleId(EnvironmentLocale("LC_TIME")), IcuLocaleId(EnvironmentLocale("LC_NUMERIC")),
                 IcuLocaleId(EnvironmentLocale("LC_COLLATE")), AnsiCodePageOf(EnvironmentLocale("LC_CTYPE")));
}

} // namespace veldra
