// The user's regional settings, taken from the locale environment through ICU's locale data.
#include "platform/RegionalSettings.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <set>

#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>
#include <unicode/ucal.h>
#include <unicode/uchar.h>
#include <unicode/udatpg.h>
#include <unicode/uenum.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>
#include <unicode/ures.h>

#include "platform/CodePage.h"
#include "platform/Failure.h"
#include "platform/System.h"
#include "platform/icu/IcuStatus.h"

// ICU's own look-up of a resource path through the locale's parents and aliases, as its date formats
// use it: exported by the library, but declared in a header it does not install.
U_CAPI UResourceBundle* U_EXPORT2 ures_getByKeyWithFallback(const UResourceBundle* bundle, const char* path,
                                                            UResourceBundle* fillIn, UErrorCode* status);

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

// The entries of one calendar resource (DateTimePatterns, AmPmMarkers) of a locale, read as ICU's date
// formats read them: the locale's own calendar first, the Gregorian where that has none. Read from the
// resource bundles, whose every call reports its failure: the date format factories report none (a
// lack of memory gave the root locale's patterns, every date of every page wrong) and a date format
// cannot even be made without memory (ICU's number format inside it crashes).
class CalendarResource {
public:
    CalendarResource(const char* localeId, const std::string& calendar, const char* key)
        : localeId_(localeId) {
        UErrorCode status = U_ZERO_ERROR;
        bundle_.adoptInstead(ures_open(nullptr, localeId, &status));
        Check(status);
        if (status == U_USING_DEFAULT_WARNING) Fail(); // the locale's own data could not be opened
        status = U_ZERO_ERROR;
        if (calendar != "gregorian")
            list_.adoptInstead(ures_getByKeyWithFallback(
                bundle_.getAlias(), ("calendar/" + calendar + "/" + key).c_str(), nullptr, &status));
        if (calendar == "gregorian" || status == U_MISSING_RESOURCE_ERROR) {
            status = U_ZERO_ERROR;
            list_.adoptInstead(ures_getByKeyWithFallback(
                bundle_.getAlias(), (std::string("calendar/gregorian/") + key).c_str(), nullptr, &status));
        }
        Check(status);
        // Every language ICU has data for has these of its own: the root's means they were not read.
        const char* valid = ures_getLocaleByType(list_.getAlias(), ULOC_VALID_LOCALE, &status);
        Check(status);
        if (!valid || !*valid || std::string_view(valid) == "root") Fail();
        validLocale_ = valid;
    }

    // Entry index, the first of it where it is a list (a pattern and its overrides).
    icu::UnicodeString Entry(int32_t index) const {
        UErrorCode status = U_ZERO_ERROR;
        icu::LocalUResourceBundlePointer item(ures_getByIndex(list_.getAlias(), index, nullptr, &status));
        Check(status);
        if (ures_getType(item.getAlias()) == URES_ARRAY) {
            item.adoptInstead(ures_getByIndex(item.getAlias(), 0, nullptr, &status));
            Check(status);
        }
        int32_t length = 0;
        const UChar* text = ures_getString(item.getAlias(), &length, &status);
        Check(status);
        if (!text) Fail();
        return system::Made(icu::UnicodeString(text, length));
    }

    const std::string& ValidLocale() const { return validLocale_; }

private:
    void Check(UErrorCode status) const {
        system::Check(status, "Cannot read the date and time forms of locale " + localeId_);
    }
    [[noreturn]] void Fail() const {
        throw Failure("Cannot read the date and time forms of locale " + localeId_);
    }

    std::string localeId_;
    std::string validLocale_;
    icu::LocalUResourceBundlePointer bundle_;
    icu::LocalUResourceBundlePointer list_;
};

// The calendar a locale's dates are in by default (Buddhist in Thailand, say): the first it prefers.
std::string CalendarOf(const std::string& localeId) {
    UErrorCode status = U_ZERO_ERROR;
    icu::LocalUEnumerationPointer types(
        ucal_getKeywordValuesForLocale("calendar", localeId.c_str(), true, &status));
    system::Check(status, "Cannot read the calendar of locale " + localeId);
    const char* first = uenum_next(types.getAlias(), nullptr, &status);
    system::Check(status, "Cannot read the calendar of locale " + localeId);
    return first ? first : "gregorian";
}

// The medium time as ICU's date formats make it for a locale whose data lies in another language or
// region (German in the United States, say): from the hour cycle of the locale's region.
icu::UnicodeString TimeForRegion(const std::string& localeId) {
    UErrorCode status = U_ZERO_ERROR;
    icu::LocalUDateTimePatternGeneratorPointer generator(udatpg_open(localeId.c_str(), &status));
    system::Check(status, "Cannot read the date and time forms of locale " + localeId);
    UChar best[128];
    const int32_t length = udatpg_getBestPattern(generator.getAlias(), u"jmmss", -1, best, 128, &status);
    system::Check(status, "Cannot read the date and time forms of locale " + localeId);
    return system::Made(icu::UnicodeString(best, length));
}

// Whether ICU's date formats take the time from the region's hour cycle: when the data found is of
// another language, or of another region than the locale names.
bool TimeFollowsRegion(const icu::Locale& locale, const icu::Locale& valid) {
    if (std::string_view(locale.getBaseName()) == valid.getBaseName()) return false;
    return (*locale.getCountry() && std::string_view(locale.getCountry()) != valid.getCountry()) ||
           std::string_view(locale.getLanguage()) != valid.getLanguage();
}

RegionalSettings Build(const std::string& dateId, const std::string& numberId, const std::string& collationId,
                       int codePage) {
    RegionalSettings settings;
    settings.dateLocale = dateId;
    settings.numberLocale = numberId;
    settings.collationLocale = collationId;
    settings.codePage = codePage;

    // The short date and the medium time, the entries 7 and 2 of the patterns, and the designators.
    const icu::Locale dateLocale(dateId.c_str());
    system::Made(dateLocale);
    const std::string calendar = CalendarOf(dateId);
    const CalendarResource patterns(dateId.c_str(), calendar, "DateTimePatterns");
    const icu::UnicodeString datePattern = patterns.Entry(7);
    const icu::Locale valid(patterns.ValidLocale().c_str());
    const icu::UnicodeString timePattern =
        TimeFollowsRegion(dateLocale, system::Made(valid)) ? TimeForRegion(dateId) : patterns.Entry(2);
    settings.shortDatePattern = Utf8Of(WidenYear(PlainPattern(datePattern)));
    settings.longTimePattern = Utf8Of(PlainPattern(timePattern));
    const CalendarResource designators(dateId.c_str(), calendar, "AmPmMarkers");
    settings.amDesignator = FromUtf8(Utf8Of(designators.Entry(0)), codePage);
    settings.pmDesignator = FromUtf8(Utf8Of(designators.Entry(1)), codePage);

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
    // Every locale has one: none means the symbols were not read.
    if (settings.decimalSeparator.empty())
        throw Failure("Cannot read the number forms of locale " + numberId);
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

void system::RequireIcuLocales() {
    static const bool made = [] {
        // The name the environment gives, as ICU reads it when asked for its default; ICU takes a
        // name it cannot read for the root, as it would have then.
        const std::string name = ParseLocaleName(EnvironmentLocale("LC_MESSAGES")).name;
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale wanted(name.empty() ? "en_US_POSIX" : name.c_str());
        icu::Locale::setDefault(Made(wanted), status);
        ThrowIfOutOfMemory(status);
        const icu::Locale* locales[] = {&icu::Locale::getDefault(), &icu::Locale::getRoot()};
        for (const icu::Locale* locale : locales) {
            asm volatile("" : "+r"(locale)); // the compiler may take a reference for never null; ICU's may be
            if (!locale) throw std::bad_alloc();
        }
        return true;
    }();
    (void)made;
}

std::string IcuLocaleId(std::string_view localeName) {
    system::RequireIcuLocales();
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
