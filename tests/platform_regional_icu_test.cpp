// The date and time forms against ICU's own formatter, where the platform layer formats through ICU.
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/datefmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include "TestSupport.h"
#include "platform/CodePage.h"
#include "platform/RegionalSettings.h"
#include "platform/TextRoutines.h"

namespace veldra::testing {
namespace {

// Our compiled patterns give what ICU's own formatter gives, for the locales' patterns and more.
TEST(RegionalSettings, CompiledPatternsMatchIcu) {
    const char* locales[] = {"en_US", "de_DE", "en_GB", "fr_FR", "pl_PL", "cs_CZ", "ru_RU", "hu_HU",
                             "es_ES", "it_IT", "nl_NL", "sv_SE", "tr_TR", "el_GR", "hi_IN"};
    const DateTimeParts moments[] = {{2026, 12, 5, 15, 7, 9},   {1999, 1, 1, 0, 0, 0},
                                     {2000, 2, 29, 12, 30, 58}, {1980, 7, 14, 23, 59, 59},
                                     {2107, 12, 31, 1, 2, 4},   {2024, 10, 6, 11, 0, 0}};
    const char* extraPatterns[] = {"d MMM y", "EEEE, MMMM d, y", "EEE dd/MM/yy", "K:mm a",
                                   "k:mm:ss", "hh 'o''clock' a", "LLLL y",       "yyy-M-d"};
    for (const char* locale : locales) {
        const RegionalSettings settings = RegionalSettings::ForLocale(locale);
        std::vector<std::string> patterns = {settings.shortDatePattern, settings.longTimePattern};
        for (const char* extra : extraPatterns) patterns.emplace_back(extra);
        for (const std::string& pattern : patterns) {
            // The pattern serves as both forms, so FormatDateTime shows every field of the moment.
            RegionalSettings custom = settings;
            custom.shortDatePattern = pattern;
            custom.longTimePattern = pattern;
            ScopedRegional scoped(custom);
            UErrorCode status = U_ZERO_ERROR;
            icu::SimpleDateFormat icuFormat(icu::UnicodeString::fromUTF8(pattern), icu::Locale(locale),
                                            status);
            ASSERT_TRUE(U_SUCCESS(status)) << pattern;
            icuFormat.adoptTimeZone(icu::TimeZone::createTimeZone("Etc/GMT"));
            for (const DateTimeParts& m : moments) {
                icu::GregorianCalendar calendar(*icu::TimeZone::getGMT(), status);
                calendar.clear();
                calendar.set(m.year, m.month - 1, m.day, m.hour, m.minute, m.second);
                icu::UnicodeString formatted;
                icuFormat.format(calendar.getTime(status), formatted);
                std::string utf8;
                formatted.toUTF8String(utf8);
                const std::string once = FromUtf8(utf8, settings.codePage);
                const bool midnight = m.hour == 0 && m.minute == 0 && m.second == 0;
                EXPECT_EQ(FormatDateTime(m), midnight ? once : once + " " + once) << locale << " " << pattern;
            }
        }
    }
}

// The short date, the medium time and the designators are read from ICU's data as its date formats
// read them (their factories report no failure): the locale's own calendar (Buddhist in Thailand),
// and the region's hour cycle where the data is of another language or region (German in the US).
TEST(RegionalSettings, FormsAreThoseOfIcusDateFormats) {
    const auto plain = [](const icu::UnicodeString& pattern) {
        std::string utf8;
        pattern.toUTF8String(utf8);
        for (const char* wide : {"\u202F", "\u00A0"}) utf8 = std::regex_replace(utf8, std::regex(wide), " ");
        for (const char* mark : {"\u200E", "\u200F", "\u061C"})
            utf8 = std::regex_replace(utf8, std::regex(mark), "");
        return utf8;
    };
    for (const char* locale : {"en_US", "de_DE", "en_GB", "fr_CA", "th_TH", "ja_JP", "zh_CN", "ar_EG",
                               "fa_IR", "hi_IN", "sv_US", "de_US", "ru_DE"}) {
        SCOPED_TRACE(locale);
        const RegionalSettings settings = RegionalSettings::ForLocale(locale);
        const std::unique_ptr<icu::DateFormat> date(
            icu::DateFormat::createDateInstance(icu::DateFormat::kShort, icu::Locale(locale)));
        const std::unique_ptr<icu::DateFormat> time(
            icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, icu::Locale(locale)));
        ASSERT_TRUE(date && time);
        icu::UnicodeString datePattern, timePattern;
        static_cast<const icu::SimpleDateFormat&>(*date).toPattern(datePattern);
        static_cast<const icu::SimpleDateFormat&>(*time).toPattern(timePattern);
        EXPECT_EQ(settings.shortDatePattern,
                  std::regex_replace(plain(datePattern), std::regex("y+"), "yyyy"));
        EXPECT_EQ(settings.longTimePattern, plain(timePattern));
        int32_t count = 0;
        const icu::UnicodeString* amPm =
            static_cast<const icu::SimpleDateFormat&>(*date).getDateFormatSymbols()->getAmPmStrings(count);
        ASSERT_GE(count, 2);
        EXPECT_EQ(ToUtf8(settings.amDesignator, settings.codePage), plain(amPm[0]));
        EXPECT_EQ(ToUtf8(settings.pmDesignator, settings.codePage), plain(amPm[1]));
    }
}

} // namespace
} // namespace veldra::testing
