// The list order: locale collation ignoring case, "*" before digits and letters, ties broken by bytes.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/Collation.h"

namespace veldra::testing {
namespace {

using Texts = std::vector<std::string>;

Texts Sorted(Texts texts) {
    SortInListOrder(texts);
    return texts;
}

TEST(ListOrder, StarSortsBeforeDigitsAndLetters) {
    ScopedRegional regional("en_US");
    EXPECT_EQ(Sorted({"ABC*Carter Ltd UK", "AB1*Brown NL", "AB*Adams DE"}),
              (Texts{"AB*Adams DE", "AB1*Brown NL", "ABC*Carter Ltd UK"}));
    EXPECT_EQ(Sorted({"AB1*a", "AB*z", "ABA*a", "AB0*a"}), (Texts{"AB*z", "AB0*a", "AB1*a", "ABA*a"}));
    // Digits sort before letters, and this is text order, not numeric order.
    EXPECT_EQ(Sorted({"99.001", "100.001", "12.001", "123.001"}),
              (Texts{"100.001", "12.001", "123.001", "99.001"}));
}

TEST(ListOrder, CaseIsIgnoredAndTiesGoByBytes) {
    ScopedRegional regional("en_US");
    // Codes equal but for case: the name part decides.
    EXPECT_EQ(Sorted({"ab*Jones", "AB*Adams"}), (Texts{"AB*Adams", "ab*Jones"}));
    // Equal but for case throughout: ordered by bytes, whatever the input order.
    const Texts expected{"ABC*Smith", "AbC*Smith", "abc*Smith"};
    EXPECT_EQ(Sorted({"abc*Smith", "AbC*Smith", "ABC*Smith"}), expected);
    EXPECT_EQ(Sorted({"AbC*Smith", "ABC*Smith", "abc*Smith"}), expected);
    EXPECT_EQ(Sorted({"b", "A", "a", "B"}), (Texts{"A", "a", "B", "b"}));
    const Collation& collation = ListCollation();
    EXPECT_LT(collation.Compare("ABC", "abc"), 0);
    EXPECT_GT(collation.Compare("abc", "ABC"), 0);
    EXPECT_EQ(collation.Compare("abc", "abc"), 0);
    EXPECT_LT(collation.Compare("", "a"), 0);
}

TEST(ListOrder, AccentsCount) {
    ScopedRegional regional("en_US");
    // Code page 1252: "\xFC" is u with diaeresis, "\xE9" e with acute.
    EXPECT_EQ(Sorted({"Mullers", "M\xFCller", "Muller"}), (Texts{"Muller", "M\xFCller", "Mullers"}));
    EXPECT_EQ(Sorted({"f", "\xE9", "e", "E"}), (Texts{"E", "e", "\xE9", "f"}));
    EXPECT_NE(ListCollation().Compare("e", "\xE9"), 0);
}

TEST(ListOrder, FollowsTheLocaleInForce) {
    const Texts words{"Zorro", "\xD6rebro", "Oslo"}; // "\xD6" is O with diaeresis
    {
        ScopedRegional regional("de_DE"); // O with diaeresis is an accented O
        EXPECT_EQ(Sorted(words), (Texts{"\xD6rebro", "Oslo", "Zorro"}));
    }
    {
        ScopedRegional regional("sv_SE"); // a letter of its own, after Z
        EXPECT_EQ(Sorted(words), (Texts{"Oslo", "Zorro", "\xD6rebro"}));
    }
}

TEST(ListOrder, SortKeysOrderAsCompare) {
    ScopedRegional regional("en_US");
    const Texts texts{
        "",       " ",    "*",  "AB", "AB*", "ab*", "AB*x", "AB1*", "ABC*", "abc", "M\xFCller",
        "Muller", "1",    "10", "9",  "-",   "a b", "ab",   "\xE9", "e",    "E",   std::string("a\0b", 3),
        "a",      "\x81", "?"};
    const Collation& collation = ListCollation();
    for (const std::string& a : texts) {
        for (const std::string& b : texts) {
            const int compared = collation.Compare(a, b);
            const std::string keyA = collation.SortKey(a), keyB = collation.SortKey(b);
            const int byKeys = keyA < keyB ? -1 : (keyB < keyA ? 1 : 0);
            EXPECT_EQ(compared < 0 ? -1 : (compared > 0 ? 1 : 0), byKeys) << "'" << a << "' vs '" << b << "'";
            EXPECT_EQ(compared == 0, a == b) << "'" << a << "' vs '" << b << "'";
        }
    }
    // Sorting agrees with pairwise comparison, and keeps duplicates.
    Texts doubled = texts;
    doubled.insert(doubled.end(), texts.begin(), texts.end());
    SortInListOrder(doubled);
    EXPECT_EQ(doubled.size(), texts.size() * 2);
    EXPECT_TRUE(
        std::is_sorted(doubled.begin(), doubled.end(), [&](const std::string& a, const std::string& b) {
            return collation.Compare(a, b) < 0;
        }));
}

TEST(ListOrder, LongTextsThatDifferLate) {
    // The first bytes of the keys tie here, so the rest of the texts decides; ties still go by bytes.
    const std::string start(100, 'x');
    for (const char* locale : {"en_US", "cs_CZ", "sv_SE"}) {
        ScopedRegional regional(locale);
        const Texts texts{start + "b",  start + "B",     start + "a", start + "\xE9", start + "e",
                          start + "ch", start + "h",     start + "c", start,          start + "a",
                          "y",          start + "\xD6z", start + "Oz"};
        const Collation& collation = ListCollation();
        Texts expected = texts;
        std::sort(expected.begin(), expected.end(),
                  [&](const std::string& a, const std::string& b) { return collation.Compare(a, b) < 0; });
        EXPECT_EQ(Sorted(texts), expected) << locale;
    }
}

// Rows of a page begin with the same cells: they are ordered from where they differ, which must give
// the order of the whole texts, also where a locale joins letters or weighs accents from the end.
TEST(ListOrder, RowsThatBeginAlikeOrderAsWholeTexts) {
    const std::string cell = "<TR><TD><P ALIGN=\"RIGHT\">";
    Texts rests{"12.001</TD>", "9.001</TD>", "12.001</TD>x",
                "A1",          "a1",         "\xE9t\xE9",
                "ete",         "et\xE9",     "\xE9te",
                "cote",        "c\xF4te",    "cot\xE9",
                "c\xF4t\xE9",  "ch",         "h",
                "ci",          "",           " ",
                "*",           "Oz",         "\xD6z"};
    // Long rows are keyed by their first cells where those decide, the whole text where they do not.
    const std::string cells = "12.001</TD><TD><P ALIGN=\"CENTER\">1</TD><TD>UNIT-A</TD><TD>";
    for (const char* last : {"a", "B", "ch", "c", "h", "\xE9", "e", "ETE</TD>", "\xE9t\xE9</TD>"}) {
        rests.push_back(cells + last);
        rests.push_back(cells.substr(0, 40) + last + cells.substr(40));
    }
    rests.push_back(std::string(60, 'x'));
    rests.push_back(std::string(60, 'X') + "</TD>");
    for (const char* locale : {"en_US", "cs_CZ", "fr_CA", "sv_SE", "da_DK"}) {
        for (const std::string& start : {cell, cell + "c", std::string("c"), std::string("\xE9")}) {
            ScopedRegional regional(locale);
            Texts texts;
            for (const std::string& rest : rests) texts.push_back(start + rest);
            const Collation& collation = ListCollation();
            Texts expected = texts;
            std::sort(expected.begin(), expected.end(), [&](const std::string& a, const std::string& b) {
                return collation.Compare(a, b) < 0;
            });
            EXPECT_EQ(Sorted(texts), expected) << locale << " " << start;
        }
    }
}

// Texts of ASCII alone are compared without ICU where the locale allows it: where it gives every ASCII
// character one place of its own, which a locale that joins "ch" (Czech) or "aa" (Danish) does not. One
// locale or more of each kind of rules the check reads.
TEST(ListOrder, AsciiTextsAreRankedWhereTheLocaleAllows) {
    const struct {
        const char* locale;
        bool ranked;
    } cases[] = {
        {"en_US", true},
        {"de_DE", true}, // the root's order, no rules
        {"fr_CA", true}, // accents weighed from the end
        {"sv_SE", true},
        {"pl_PL", true}, // letters beyond ASCII tailored
        {"tr_TR", true},
        {"et_EE", true},  // ASCII letters moved: "I" after dotless i, "z" after "s",
        {"haw_US", true}, // the vowels first
        {"lt_LT", false}, // an ASCII letter made an accented other: "y" of "i"
        {"cs_CZ", false},
        {"da_DK", false},                       // ASCII contractions: "ch", "aa"
        {"hu_HU", false},                       // contractions with extensions: "ccs" as "cs" + "cs"
        {"es_ES@collation=traditional", false}, // "ch" and "ll"
        {"en_US_POSIX", false},                 // ASCII letters as expansions
        {"sr_Latn_RS", false},
        {"bs_BA", false}, // rules imported from Croatian: "lj", "nj"
        {"ja_JP", true},
        {"zh_CN", true}, // rules imported from private collations
        {"ko_KR", true},
        {"sr_RS", true},                  // options holding sets
        {"de_DE@collation=search", true}, // imports of the search collation and the phone book
    };
    for (const auto& [locale, ranked] : cases)
        EXPECT_EQ(Collation(locale, 1252).RanksAscii(), ranked) << locale;
}

// However texts of ASCII alone are compared, the order is the one of their keys.
TEST(ListOrder, AsciiTextsOrderAsTheirKeys) {
    const std::string alphabet = std::string("aAbBcChHiIyYvVwWzZ019 *-.,/<>\"=_~") + '\x01' + '\t' + '\x7F';
    std::uint32_t seed = 12345;
    const auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    Texts texts{"", "a", "A", "ch", "c", "h", "aa", "cz"};
    while (texts.size() < 400) {
        std::string text;
        for (std::uint32_t length = next() % 10; length > 0; --length)
            text += alphabet[next() % alphabet.size()];
        texts.push_back(text);
    }
    for (const char* locale : {"en_US", "de_DE", "fr_CA", "sv_SE", "tr_TR", "ja_JP", "cs_CZ", "da_DK"}) {
        SCOPED_TRACE(locale);
        Collation collation(locale, 1252);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            for (std::size_t j = i; j < texts.size(); j += 7) {
                const int byKeys = collation.SortKey(texts[i]).compare(collation.SortKey(texts[j]));
                ASSERT_EQ(collation.Compare(texts[i], texts[j]), (byKeys > 0) - (byKeys < 0))
                    << "'" << texts[i] << "' against '" << texts[j] << "'";
            }
        }
    }
}

TEST(ListOrder, AsciiTextsSortAsTheyCompare) {
    // Texts that tie on their first eight ranked characters, with characters of no place among them.
    const std::string alphabet = std::string("aAbB09 -.") + '\x01' + '\t';
    std::uint32_t seed = 777;
    const auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    Texts texts;
    for (const std::string start : {"", "abababab",
                                    "ab\x01"
                                    "ababab-a"}) {
        for (int n = 0; n < 150; ++n) {
            std::string text = start;
            for (std::uint32_t length = next() % 12; length > 0; --length)
                text += alphabet[next() % alphabet.size()];
            texts.push_back(text);
        }
    }
    for (const char* locale : {"en_US", "sv_SE", "tr_TR"}) {
        SCOPED_TRACE(locale);
        ScopedRegional regional(locale);
        Texts sorted = texts;
        SortInListOrder(sorted);
        const Collation& collation = ListCollation();
        for (std::size_t i = 1; i < sorted.size(); ++i)
            ASSERT_LE(collation.Compare(sorted[i - 1], sorted[i]), 0)
                << "'" << sorted[i - 1] << "' before '" << sorted[i] << "'";
    }
}

// Texts in order already are left where they are, on each way of sorting (ASCII ranked, or by the
// collator's keys where the locale joins ASCII letters or the texts are not ASCII).
TEST(ListOrder, SortingTellsWhetherAnyTextMoved) {
    const std::vector<Texts> sets = {
        {"<TD>99.1</TD>", "<TD>123.1</TD>", "<TD>100.1</TD>", "<TD>12.1</TD>", "<TD>chata</TD>", "<TD>hrad</TD>"},
        {"<TD>\xE9t\xE9</TD>", "<TD>ete</TD>", "<TD>Zulu</TD>", "<TD>aa</TD>", "<TD>ab</TD>"}};
    for (const char* locale : {"en_US", "cs_CZ", "da_DK"}) {
        ScopedRegional regional(locale);
        for (const Texts& texts : sets) {
            SCOPED_TRACE(std::string(locale) + ", " + texts[0]);
            const Texts sorted = Sorted(texts);
            std::vector<std::string_view> views(sorted.begin(), sorted.end());
            EXPECT_FALSE(SortInListOrder(views));
            EXPECT_TRUE(std::equal(views.begin(), views.end(), sorted.begin(), sorted.end()));
            std::reverse(views.begin(), views.end());
            EXPECT_TRUE(SortInListOrder(views));
            EXPECT_TRUE(std::equal(views.begin(), views.end(), sorted.begin(), sorted.end()));
            Texts copy = sorted;
            EXPECT_FALSE(SortInListOrder(copy));
            EXPECT_EQ(copy, sorted);
        }
    }
}

TEST(ListOrder, TextsInAnotherSystemCodePage) {
    // Code page 1251: "\xC0" is Cyrillic A, "\xC1" Be, "\xE0" a.
    Collation russian("ru_RU", 1251);
    EXPECT_LT(russian.Compare("\xC0", "\xC1"), 0);
    EXPECT_LT(russian.Compare("\xE0", "\xC1"), 0); // case ignored: a before Be
    EXPECT_LT(russian.Compare("\xC0", "Z"), 0);    // Russian puts Cyrillic before Latin
    Collation japanese("ja_JP", 932);
    EXPECT_NE(japanese.Compare("\x93\xfa", "\x96\x7b"), 0);
    EXPECT_EQ(japanese.Compare("\x93\xfa", "\x93\xfa"), 0);
}

TEST(ListOrder, DoubleByteTextsOrderByTheirCharacters) {
    // Shift_JIS: "\x83\x5C" is ソ (so), "\x82\xA0" is あ (a), "\x83\x41" is ア (a). A byte-wise or
    // byte-by-byte decoding would see a backslash or a Latin "A" in their second bytes.
    ScopedRegional regional("ja_JP");
    EXPECT_EQ(Sorted({"\x83\x5C*x", "\x83\x41*x", "B*x", "\x82\xA0*x", "A*x"}),
              (Texts{"A*x", "B*x", "\x82\xA0*x", "\x83\x41*x", "\x83\x5C*x"}));
    // Rows that begin alike up to a second byte that is ASCII punctuation order as the whole texts.
    EXPECT_EQ(Sorted({"\x83\x5C"
                      "b",
                      "\x83\x5C"
                      "a",
                      "\x83\x5C"
                      "\x82\xA0"}),
              (Texts{"\x83\x5C"
                     "a",
                     "\x83\x5C"
                     "b",
                     "\x83\x5C"
                     "\x82\xA0"}));
}

TEST(ListOrder, FewerThanTwoTextsStayAsTheyAre) {
    ScopedRegional regional("en_US");
    EXPECT_EQ(Sorted({}), Texts{});
    EXPECT_EQ(Sorted({"x"}), Texts{"x"});
}

} // namespace
} // namespace veldra::testing
