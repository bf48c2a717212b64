// Code pages: language driver ids, .cpg names and conversion between code pages and UTF-8.
#include <string>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/CodePage.h"
#include "platform/Failure.h"

namespace veldra::testing {
namespace {

TEST(CodePage, LanguageDriverIds) {
    const struct {
        unsigned char id;
        int codePage;
    } cases[] = {
        {0x00, 0},    {0x01, 437},  {0x02, 850},   {0x03, 1252},  {0x04, 10000}, {0x08, 865},  {0x0A, 850},
        {0x13, 932},  {0x1C, 863},  {0x1F, 852},   {0x24, 860},   {0x26, 866},   {0x37, 850},  {0x4D, 936},
        {0x4E, 949},  {0x4F, 950},  {0x50, 874},   {0x57, 1252},  {0x58, 1252},  {0x59, 1252}, {0x64, 852},
        {0x65, 866},  {0x66, 865},  {0x67, 861},   {0x6A, 737},   {0x6B, 857},   {0x6C, 863},  {0x78, 950},
        {0x79, 949},  {0x7A, 936},  {0x7B, 932},   {0x7C, 874},   {0x7D, 1255},  {0x7E, 1256}, {0x86, 737},
        {0x87, 852},  {0x88, 857},  {0x96, 10007}, {0x97, 10029}, {0x98, 10006}, {0xC8, 1250}, {0xC9, 1251},
        {0xCA, 1254}, {0xCB, 1253}, {0xCC, 1257},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(IsKnownLanguageDriver(c.id)) << static_cast<int>(c.id);
        EXPECT_EQ(CodePageOfLanguageDriver(c.id), c.codePage) << static_cast<int>(c.id);
        // Every code page a known id names can be converted.
        if (c.codePage != 0) {
            EXPECT_NO_THROW(CodePageConverter(c.codePage, 1252)) << c.codePage;
        }
    }
}

TEST(CodePage, LanguageDriversWeCannotConvertFailNamingTheId) {
    EXPECT_EQ(FailureOf([] { CodePageOfLanguageDriver(0x8E); }),
              "Language driver id 0x8E names code page 868 (Bulgarian MIK), which cannot be converted");
    EXPECT_EQ(FailureOf([] { CodePageOfLanguageDriver(0xFF); }), "Unknown language driver id 0xFF");
    EXPECT_EQ(FailureOf([] { CodePageOfLanguageDriver(0x05); }), "Unknown language driver id 0x05");
    // Known although it cannot be converted: a table of it fails rather than being read as another.
    EXPECT_TRUE(IsKnownLanguageDriver(0x8E));
    EXPECT_FALSE(IsKnownLanguageDriver(0xFF));
    EXPECT_FALSE(IsKnownLanguageDriver(0x05));
}

TEST(CodePage, NamesAsInCpgFiles) {
    const struct {
        const char* name;
        int codePage;
    } cases[] = {
        {"CP850", 850},        {"cp850", 850},         {"850", 850},           {"1252", 1252},
        {"ANSI 1252", 1252},   {"windows-1251", 1251}, {"Windows-1250", 1250}, {"UTF-8", 65001},
        {"UTF8", 65001},       {"utf-8\r\n", 65001},   {"88591", 28591},       {"ISO 88591", 28591},
        {"ISO-8859-1", 28591}, {"iso8859-15", 28605},  {"8859_2", 28592},      {"  CP1257  ", 1257},
        {"OEM 866", 866},      {"IBM437", 437},        {"65001", 65001},       {"KOI8-R", 20866},
        {"Big5", 950},         {"Shift_JIS", 932},     {"GBK", 936},           {"28591", 28591},
        {"latin1", 28591},     {"10000", 10000},
    };
    for (const auto& c : cases) EXPECT_EQ(CodePageByName(c.name), c.codePage) << c.name;
}

TEST(CodePage, NamesWeCannotConvertFail) {
    EXPECT_EQ(FailureOf([] { CodePageByName("Klingon"); }), "Unknown code page name 'Klingon'");
    EXPECT_EQ(FailureOf([] { CodePageByName(" \r\n"); }), "Unknown code page name ''");
    EXPECT_EQ(FailureOf([] { CodePageByName("868"); }), "Code page 868 (Bulgarian MIK) cannot be converted");
    EXPECT_EQ(FailureOf([] { CodePageByName("CP12345"); }), "Code page 12345 cannot be converted");
    EXPECT_EQ(FailureOf([] { CodePageConverter(868, 1252); }),
              "Code page 868 (Bulgarian MIK) cannot be converted");
}

// The DOS code pages converted by tables of our own: every letter they add, each way, and a box
// drawing character that they keep from 437.
TEST(CodePage, MazoviaAndKamenicky) {
    struct Case {
        const char* label;
        unsigned char languageDriver;
        const char* cpgName;
        std::string dos, windows1250, utf8;
    };
    const Case cases[] = {
        {"Mazovia", 0x69, "Mazovia",
         "Za\xA7\xA2\x92\x8D g\x91\x9El\x86 ja\xA6\xA4 \x8F\x95\x90\x9C\xA5\xA3\x98\xA0\xA1",
         "Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1 \xA5\xC6\xCA\xA3\xD1\xD3\x8C\x8F\xAF",
         "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85 ja\xC5\xBA\xC5\x84 "
         "\xC4\x84\xC4\x86\xC4\x98\xC5\x81\xC5\x83\xC3\x93\xC5\x9A\xC5\xB9\xC5\xBB"},
        {"Kamenicky", 0x68, "KEYBCS2",
         "P\xA9\xA1li\xA8 \x91lu\x9Fou\x87k\x98 k\x96\xA4 \xA3p\x88l \x83\xA0"
         "belsk\x82 \xA2"
         "dy \x80\x85\x89\xA5\x9E\x9B\x86\xA6\x92",
         "P\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD k\xF9\xF2 \xFAp\xECl \xEF\xE1"
         "belsk\xE9 \xF3"
         "dy \xC8\xCF\xCC\xD2\xD8\x8A\x8D\xD9\x8E",
         "P\xC5\x99\xC3\xADli\xC5\xA1 \xC5\xBElu\xC5\xA5ou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88 "
         "\xC3\xBAp\xC4\x9Bl \xC4\x8F\xC3\xA1"
         "belsk\xC3\xA9 \xC3\xB3"
         "dy \xC4\x8C\xC4\x8E\xC4\x9A\xC5\x87\xC5\x98\xC5\xA0\xC5\xA4\xC5\xAE\xC5\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const int codePage = CodePageOfLanguageDriver(c.languageDriver);
        EXPECT_EQ(CodePageByName(c.cpgName), codePage);
        EXPECT_EQ(CodePageConverter(codePage, 1250).Convert(c.dos), c.windows1250);
        EXPECT_EQ(CodePageConverter(1250, codePage).Convert(c.windows1250), c.dos);
        EXPECT_EQ(ToUtf8(c.dos, codePage), c.utf8);
        EXPECT_EQ(FromUtf8(c.utf8, codePage), c.dos);
        EXPECT_EQ(ToUtf8("\xC9\xFF", codePage), "\xE2\x95\x94\xC2\xA0");   // box corner, no-break space
        EXPECT_EQ(CodePageConverter(codePage, 1252).Convert("\xC9"), "?"); // which 1252 lacks
        EXPECT_EQ(FromUtf8("\xE6\x97\xA5", codePage), "?");
    }
    EXPECT_EQ(CodePageOfLanguageDriver(0x20), 867); // Kamenický under the number NEC gave it
    EXPECT_EQ(ToUtf8("\x80", 867), "\xC4\x8C");
}

TEST(CodePage, SingleByteConversion) {
    const CodePageConverter dosToWindows(850, 1252);
    EXPECT_FALSE(dosToWindows.IsIdentity());
    EXPECT_EQ(dosToWindows.Convert("M\x81ller"), "M\xFCller"); // u with diaeresis: 0x81 in 850, 0xFC in 1252
    EXPECT_EQ(dosToWindows.Convert("\x9A"
                                   "berg \x82t\x82"),
              "\xDC"
              "berg \xE9t\xE9");
    EXPECT_EQ(dosToWindows.Convert("\xB0"), "?"); // a shade block, which 1252 lacks
    const CodePageConverter windowsToDos(1252, 850);
    EXPECT_EQ(windowsToDos.Convert("M\xFCller"), "M\x81ller");
    EXPECT_EQ(windowsToDos.Convert("\x80"), "?");                            // the euro sign: not in 850
    EXPECT_EQ(windowsToDos.Convert("\x81"), "?");                            // a byte 1252 leaves undefined
    EXPECT_EQ(CodePageConverter(1251, 1252).Convert("\xC6"), "?");           // Cyrillic Zhe
    EXPECT_EQ(CodePageConverter(866, 1251).Convert("\x80\xA0"), "\xC0\xE0"); // Cyrillic A, a
    // ASCII, control characters included, passes unchanged.
    std::string ascii;
    for (int byte = 0; byte < 0x80; ++byte) ascii += static_cast<char>(byte);
    EXPECT_EQ(CodePageConverter(437, 1252).Convert(ascii), ascii);
    EXPECT_EQ(CodePageConverter(1252, 10000).Convert(ascii), ascii);
    std::string out = "old";
    dosToWindows.Convert("", out);
    EXPECT_EQ(out, "");
}

TEST(CodePage, IdentityConversions) {
    EXPECT_TRUE(CodePageConverter().IsIdentity());
    EXPECT_TRUE(CodePageConverter(0, 1252).IsIdentity());
    EXPECT_TRUE(CodePageConverter(850, 0).IsIdentity());
    EXPECT_TRUE(CodePageConverter(1252, 1252).IsIdentity());
    EXPECT_EQ(CodePageConverter(0, 1252).Convert("\x81\xFF"), "\x81\xFF");
}

TEST(CodePage, Utf8RoundTrip) {
    EXPECT_EQ(ToUtf8("M\xFCller \x80", 1252), "M\xC3\xBCller \xE2\x82\xAC");
    EXPECT_EQ(FromUtf8("M\xC3\xBCller \xE2\x82\xAC", 1252), "M\xFCller \x80");
    EXPECT_EQ(FromUtf8("\xE6\x97\xA5\xE6\x9C\xAC", 1252), "??"); // Japanese: not in 1252
    EXPECT_EQ(ToUtf8("\xC6", 1251), "\xD0\x96");
    EXPECT_EQ(ToUtf8("abc", 65001), "abc");
    std::string all;
    for (int byte = 0; byte < 256; ++byte)
        if (byte != 0x81 && byte != 0x8D && byte != 0x8F && byte != 0x90 && byte != 0x9D)
            all += static_cast<char>(byte);
    EXPECT_EQ(FromUtf8(ToUtf8(all, 1252), 1252), all);
}

TEST(CodePage, MultiByteConversion) {
    const std::string shiftJis = "\x93\xFA\x96\x7B abc"; // "Japan" in Shift-JIS, then ASCII
    EXPECT_EQ(ToUtf8(shiftJis, 932), "\xE6\x97\xA5\xE6\x9C\xAC abc");
    EXPECT_EQ(FromUtf8("\xE6\x97\xA5\xE6\x9C\xAC abc", 932), shiftJis);
    EXPECT_EQ(CodePageConverter(932, 1252).Convert(shiftJis), "?? abc");
    EXPECT_EQ(CodePageConverter(1252, 932).Convert("abc"), "abc");
    EXPECT_EQ(CodePageConverter(65001, 1252).Convert("M\xC3\xBCller"), "M\xFCller");
    EXPECT_EQ(CodePageConverter(65001, 1252).Convert("bad \xFF byte"), "bad ? byte");
}

// Zero-width characters and the byte-order mark, which Unicode calls default-ignorable, become "?" as
// any other character the target lacks: they never vanish from a text.
TEST(CodePage, ZeroWidthCharactersTheTargetLacksBecomeQuestionMarks) {
    const std::string utf8 = "a\xE2\x80\x8B"
                             "b\xE2\x80\x8D"
                             "c\xE2\x81\xA0"
                             "d\xEF\xBB\xBF"
                             "e";
    EXPECT_EQ(FromUtf8(utf8, 1252), "a?b?c?d?e");
    EXPECT_EQ(FromUtf8(utf8, 932), "a?b?c?d?e");
    EXPECT_EQ(CodePageConverter(65001, 1251).Convert(utf8), "a?b?c?d?e");
    EXPECT_EQ(Utf8ToCharset(utf8, "CP1252"), "a?b?c?d?e");
    // A name with a zero-width joiner in it: each of its characters a "?", none dropped.
    EXPECT_EQ(FromUtf8("\xD0\x98\xD0\xB2\xE2\x80\x8D\xD0\xB0\xD0\xBD", 1252), "?????");
}

} // namespace
} // namespace veldra::testing
