// Regional settings from locales and the environment, the date and time forms, messages and the row filler.
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/CodePage.h"
#include "platform/Failure.h"
#include "platform/RegionalSettings.h"
#include "platform/TextRoutines.h"

namespace veldra::testing {
namespace {

// Sets locale variables for one test and puts the earlier values back after.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> values) {
        for (const char* name : {"LC_ALL", "LC_TIME", "LC_NUMERIC", "LC_COLLATE", "LC_CTYPE", "LANG"}) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            Set(name, nullptr);
        }
        for (const auto& [name, value] : values) Set(name, value);
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) Set(name.c_str(), value ? value->c_str() : nullptr);
    }

private:
    static void Set(const char* name, const char* value) {
#ifdef _WIN32
        _putenv_s(name, value ? value : "");
#else
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
#endif
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(RegionalSettings, ThreeLocales) {
    const struct {
        const char* locale;
        const char* datePattern;
        const char* timePattern;
        const char* decimal;
        const char* thousands;
    } cases[] = {
        {"en_US", "M/d/yyyy", "h:mm:ss a", ".", ","},
        {"de_DE", "dd.MM.yyyy", "HH:mm:ss", ",", "."},
        {"en_GB", "dd/MM/yyyy", "HH:mm:ss", ".", ","},
    };
    for (const auto& c : cases) {
        const RegionalSettings settings = RegionalSettings::ForLocale(c.locale);
        EXPECT_EQ(settings.dateLocale, c.locale);
        EXPECT_EQ(settings.numberLocale, c.locale);
        EXPECT_EQ(settings.collationLocale, c.locale);
        EXPECT_EQ(settings.shortDatePattern, c.datePattern) << c.locale;
        EXPECT_EQ(settings.longTimePattern, c.timePattern)
            << c.locale; // en_US's narrow no-break space is a blank
        EXPECT_EQ(settings.decimalSeparator, c.decimal) << c.locale;
        EXPECT_EQ(settings.thousandSeparator, c.thousands) << c.locale;
        EXPECT_EQ(settings.codePage, 1252);
    }
    EXPECT_EQ(RegionalSettings::ForLocale("en_US").amDesignator, "AM");
    EXPECT_EQ(RegionalSettings::ForLocale("en_US").pmDesignator, "PM");
}

TEST(RegionalSettings, DateAndTimeForms) {
    const struct {
        const char* locale;
        const char* date;
        const char* afternoon;
        const char* midnight;
        const char* noon;
        const char* early; // 2001-01-02 09:05:03
    } cases[] = {
        {"en_US", "12/5/2026", "3:07:09 PM", "12:00:00 AM", "12:00:00 PM", "1/2/2001 9:05:03 AM"},
        {"de_DE", "05.12.2026", "15:07:09", "00:00:00", "12:00:00", "02.01.2001 09:05:03"},
        {"en_GB", "05/12/2026", "15:07:09", "00:00:00", "12:00:00", "02/01/2001 09:05:03"},
    };
    for (const auto& c : cases) {
        ScopedRegional regional(c.locale);
        EXPECT_EQ(FormatShortDate(2026, 12, 5), c.date) << c.locale;
        EXPECT_EQ(FormatLongTime(15, 7, 9), c.afternoon) << c.locale;
        EXPECT_EQ(FormatLongTime(0, 0, 0), c.midnight) << c.locale;
        EXPECT_EQ(FormatLongTime(12, 0, 0), c.noon) << c.locale;
        EXPECT_EQ(FormatDateTime({2026, 12, 5, 15, 7, 9}), std::string(c.date) + " " + c.afternoon);
        EXPECT_EQ(FormatDateTime({2026, 12, 5, 0, 0, 0}), c.date) << "midnight gives the date alone";
        EXPECT_EQ(FormatDateTime({2001, 1, 2, 9, 5, 3}), c.early) << c.locale;
    }
    ScopedRegional german("de_DE");
    EXPECT_EQ(FormatDateTime({2026, 12, 5, 0, 0, 1}), "05.12.2026 00:00:01");
}

TEST(RegionalSettings, TheShortDateHasAFourDigitYearWhateverTheLocalesPattern) {
    const struct {
        const char* locale;
        int year, month, day;
        const char* date;
    } cases[] = {
        {"en_GB", 1, 1, 1, "01/01/0001"},     {"en_GB", 99, 12, 31, "31/12/0099"},
        {"fr_FR", 10, 1, 2, "02/01/0010"},    {"ja_JP", 10, 1, 2, "0010/01/02"},
        {"en_US", 1, 1, 1, "1/1/0001"},       {"de_DE", 1, 1, 1, "01.01.0001"},
        {"ko_KR", 10, 1, 2, "0010. 1. 2."},   {"zh_CN", 999, 3, 4, "0999/3/4"},
        {"en_GB", 2026, 12, 5, "05/12/2026"}, {"ru_RU", 987, 6, 5, "05.06.0987"},
    };
    for (const auto& c : cases) {
        ScopedRegional regional(c.locale);
        EXPECT_EQ(FormatShortDate(c.year, c.month, c.day), c.date) << c.locale;
    }
}

TEST(RegionalSettings, QuotedTextAndUnusualFieldsInPatterns) {
    RegionalSettings custom = RegionalSettings::ForLocale("en_US");
    custom.shortDatePattern = "'Day' d 'of' MMMM, ''yy''"; // quotes stay literal, '' is a quote
    custom.longTimePattern = "G HH:mm";                    // the era is formatted by ICU
    ScopedRegional scoped(custom);
    EXPECT_EQ(FormatShortDate(2026, 12, 5), "Day 5 of December, '26'");
    EXPECT_EQ(FormatLongTime(15, 7, 9), "AD 15:07");
}

TEST(RegionalSettings, NamesAndLocaleIds) {
    const struct {
        const char* name;
        const char* id;
    } cases[] = {
        {"de_DE.UTF-8", "de_DE"}, {"de_DE@euro", "de_DE"}, {"de_DE.ISO-8859-15@euro", "de_DE"},
        {"C", "en_US"},           {"POSIX", "en_US"},      {"", "en_US"},
        {"C.UTF-8", "en_US"},     {"en-GB", "en_GB"},      {"sr_RS@latin", "sr_Latn_RS"},
        {"pl_PL.UTF-8", "pl_PL"}, {"xx_YY", "en_US"},      {"german", "en_US"},
    };
    for (const auto& c : cases) EXPECT_EQ(IcuLocaleId(c.name), c.id) << c.name;
    EXPECT_EQ(RegionalSettings::ForLocale("POSIX").shortDatePattern, "M/d/yyyy");
    EXPECT_EQ(RegionalSettings::ForLocale("de_DE.UTF-8").decimalSeparator, ",");
}

TEST(RegionalSettings, AnsiCodePageOfTheLanguage) {
    const struct {
        const char* locale;
        int codePage;
    } cases[] = {
        {"en_US", 1252}, {"de_DE", 1252},       {"fr_FR", 1252}, {"pl_PL", 1250}, {"cs_CZ", 1250},
        {"hu_HU", 1250}, {"sk_SK", 1250},       {"sl_SI", 1250}, {"hr_HR", 1250}, {"ro_RO", 1250},
        {"sq_AL", 1250}, {"sr_RS@latin", 1250}, {"ru_RU", 1251}, {"uk_UA", 1251}, {"bg_BG", 1251},
        {"be_BY", 1251}, {"mk_MK", 1251},       {"sr_RS", 1251}, {"kk_KZ", 1251}, {"el_GR", 1253},
        {"tr_TR", 1254}, {"az_AZ", 1254},       {"lt_LT", 1257}, {"lv_LV", 1257}, {"et_EE", 1257},
        {"C", 1252},     {"ru_RU.UTF-8", 1251}, {"th_TH", 874},  {"ja_JP", 932},  {"zh_CN", 936},
        {"zh_SG", 936},  {"zh_Hans", 936},      {"zh_TW", 950},  {"zh_HK", 950},  {"zh_Hant_HK", 950},
        {"ko_KR", 949},  {"he_IL", 1255},       {"ar_SA", 1256}, {"fa_IR", 1256}, {"ur_PK", 1256},
        {"vi_VN", 1258}, {"ja_JP.UTF-8", 932},  {"hi_IN", 1252},
    };
    for (const auto& c : cases) EXPECT_EQ(AnsiCodePageOf(c.locale), c.codePage) << c.locale;
}

TEST(RegionalSettings, DesignatorsInTheSystemCodePage) {
    const struct {
        const char* locale;
        const char* am; // UTF-8
        const char* pm;
    } cases[] = {
        {"ko_KR", "오전", "오후"}, {"ar_SA", "ص", "م"}, {"ja_JP", "午前", "午後"}, {"zh_TW", "上午", "下午"}};
    for (const auto& c : cases) {
        const RegionalSettings settings = RegionalSettings::ForLocale(c.locale);
        EXPECT_EQ(ToUtf8(settings.amDesignator, settings.codePage), c.am) << c.locale;
        EXPECT_EQ(ToUtf8(settings.pmDesignator, settings.codePage), c.pm) << c.locale;
    }
}

TEST(RegionalSettings, SeparatorsInTheSystemCodePage) {
    // Russian groups with a no-break space, which code page 1251 has at 0xA0.
    const RegionalSettings russian = RegionalSettings::ForLocale("ru_RU");
    EXPECT_EQ(russian.codePage, 1251);
    EXPECT_EQ(russian.decimalSeparator, ",");
    EXPECT_EQ(russian.thousandSeparator, "\xA0");
    // French groups with a narrow no-break space, which no ANSI code page has: the no-break space stands in.
    EXPECT_EQ(RegionalSettings::ForLocale("fr_FR").thousandSeparator, "\xA0");
}

TEST(RegionalSettings, EachCategoryFromItsOwnVariable){{ScopedEnvironment environment(
    {{"LC_TIME", "de_DE.UTF-8"}, {"LC_NUMERIC", "en_GB"}, {"LANG", "pl_PL.UTF-8"}});
const RegionalSettings settings = RegionalSettings::FromEnvironment();
EXPECT_EQ(settings.dateLocale, "de_DE");
EXPECT_EQ(settings.shortDatePattern, "dd.MM.yyyy");
EXPECT_EQ(settings.numberLocale, "en_GB");
EXPECT_EQ(settings.decimalSeparator, ".");
EXPECT_EQ(settings.collationLocale, "pl_PL");
EXPECT_EQ(settings.codePage, 1250);
} // namespace
{
    ScopedEnvironment environment({{"LC_ALL", "de_DE.UTF-8"}, {"LC_TIME", "en_US"}, {"LANG", "pl_PL"}});
    const RegionalSettings settings = RegionalSettings::FromEnvironment();
    EXPECT_EQ(settings.dateLocale, "de_DE");
    EXPECT_EQ(settings.collationLocale, "de_DE");
    EXPECT_EQ(settings.codePage, 1252);
}
{
    ScopedEnvironment environment({{"LC_ALL", ""}, {"LC_CTYPE", "ru_RU.UTF-8"}, {"LANG", "C"}});
    const RegionalSettings settings = RegionalSettings::FromEnvironment();
    EXPECT_EQ(settings.dateLocale, "en_US");
    EXPECT_EQ(settings.codePage, 1251);
}
#ifndef _WIN32
{
    ScopedEnvironment environment({});
    EXPECT_EQ(RegionalSettings::FromEnvironment().dateLocale, "en_US");
}
#endif
} // namespace veldra::testing

TEST(RegionalSettings, SetRegionalReplacesTheSettingsInForce) {
    const std::uint64_t before = RegionalGeneration();
    {
        ScopedRegional german("de_DE");
        EXPECT_NE(RegionalGeneration(), before);
        EXPECT_EQ(Regional().decimalSeparator, ",");
        EXPECT_EQ(FormatShortDate(2026, 12, 5), "05.12.2026");
        ScopedRegional american("en_US");
        EXPECT_EQ(FormatShortDate(2026, 12, 5), "12/5/2026");
    }
}

TEST(DisplayMessage, FullStopAfterLettersAndDigits) {
    const struct {
        const char* message;
        const char* shown;
    } cases[] = {
        {"Cannot create file x.htm", "Cannot create file x.htm."},
        {"Done.", "Done."},
        {"", ""},
        {"Really!", "Really!"}, // '!' is below '.'
        {"(see above)", "(see above)"},
        {"a-", "a-"},
        {"a/", "a/."}, // '/' is above '.'
        {"error 5", "error 5."},
        {"caf\xE9", "caf\xE9."}, // bytes compare as unsigned
    };
    for (const auto& c : cases) EXPECT_EQ(DisplayMessage(c.message), c.shown) << c.message;
}

TEST(FillRow, EachPlaceTakesOneWholeText) {
    EXPECT_EQ(FillRow("<TD>%s</TD><TD>%S</TD>", {"a", "b"}), "<TD>a</TD><TD>b</TD>");
    // Texts holding format characters are copied, never interpreted.
    EXPECT_EQ(FillRow("[%s][%s]", {"%s%d%n", "100%"}), "[%s%d%n][100%]");
    EXPECT_EQ(FillRow("[%s][%s][%s]", {"only"}), "[only][][]");
    EXPECT_EQ(FillRow("[%s]", {"a", "b"}), "[a]");
    EXPECT_EQ(FillRow("100% %d %", {"x"}), "100% %d %");
    EXPECT_EQ(FillRow("%%s%", {"x"}), "%x%");
    EXPECT_EQ(FillRow("%s", {std::string_view("a\0b", 3)}), std::string("a\0b", 3));
}

TEST(RowFormat, FillsEachRowFromTheSameSplit) {
    const RowFormat row("<TD>%s</TD>%S|");
    char out[64]; // texts of every length class: none, 1 to 3, 4 to 7, 8 to 16, longer
    for (const auto& [a, b, filled] :
         {std::tuple{"x", "yz", "<TD>x</TD>yz|"}, std::tuple{"", "", "<TD></TD>|"},
          std::tuple{"longer text", "%s", "<TD>longer text</TD>%s|"},
          std::tuple{"abcd", "a text of more than sixteen bytes",
                     "<TD>abcd</TD>a text of more than sixteen bytes|"}}) {
        ASSERT_EQ(row.FilledSize({a, b}), std::string_view(filled).size());
        EXPECT_EQ(std::string_view(out, static_cast<std::size_t>(row.Fill(out, {a, b}) - out)), filled);
    }
    EXPECT_EQ(row.FilledSize({"abc"}), std::string_view("<TD>abc</TD>|").size());
}

// For a page on the public web: the four characters of markup become entities in every place, a link
// target's characters that a URL path does not take are written %XX, and nothing else changes.
TEST(FillRow, ForHtmlEscapesTextsAndLinkTargets) {
    const ScopedRegional western("en_US");
    const auto html = [](std::string_view format, std::initializer_list<std::string_view> texts) {
        return FillRow(format, texts, RowTexts::ForHtml);
    };
    const struct {
        std::string_view format, text, filled;
    } cases[] = {
        {"<TD>%s</TD>", "Baker <Tools> & \"Co\"", "<TD>Baker &lt;Tools&gt; &amp; &quot;Co&quot;</TD>"},
        {"<TD>%s</TD>", "&amp; 'x' \xE9\r\n%s", "<TD>&amp;amp; 'x' \xE9\r\n%s</TD>"},
        {"<A HREF=\"Z%s.htm\">", "A<&>\"#%? b", "<A HREF=\"ZA%3C%26%3E%22%23%25%3F%20b.htm\">"},
        {"<A HREF=\"Z%s.htm\">", "\xD8-._~!$'()*+,;=:@9", "<A HREF=\"Z\xD8-._~!$'()*+,;=:@9.htm\">"},
        {"<a href = \"%s\">", "[\\]", "<a href = \"%5B%5C%5D\">"},
        {"<A HREF=\"x\">%s", "<b>", "<A HREF=\"x\">&lt;b&gt;"},
        {"<IMG SRC=\"%s\" ALT=\"%s\">", "a b", "<IMG SRC=\"a%20b\" ALT=\"a b\">"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(html(c.format, {c.text, c.text}), c.filled);
        EXPECT_EQ(RowFormat(c.format).FilledSize({c.text, c.text}, RowTexts::ForHtml), c.filled.size());
    }
    // By default every byte is as it was given.
    EXPECT_EQ(FillRow("<A HREF=\"Z%s.htm\">%s", {"<&>", "<&>"}), "<A HREF=\"Z<&>.htm\"><&>");
    // A link's characters are looked at whole: the second byte of ソ (0x83 0x5C) is no backslash.
    const ScopedRegional japanese("ja_JP");
    EXPECT_EQ(html("<A HREF=\"Z%s.htm\">", {"\x83\x5C\\"}), "<A HREF=\"Z\x83\x5C%5C.htm\">");
}

} // namespace
} // namespace veldra::testing
