// The user's regional settings from Windows' own locale data (GetLocaleInfoEx): the user's settings for
// the program, a named locale's defaults for ForLocale; the system code page from GetACP.
#include "platform/RegionalSettings.h"

#include <algorithm>
#include <cstdlib>

#include "platform/CodePage.h"
#include "platform/Failure.h"
#include "platform/System.h"
#include "platform/windows/WindowsText.h"

namespace veldra {

namespace {

// What a failure to read the regional settings says.
std::string Unreadable(const std::string& id) {
    return "Cannot read the regional settings of locale " + id;
}

// A locale's number (null: the user's own settings).
int NumberOf(const wchar_t* locale, LCTYPE type, const std::string& id) {
    DWORD value = 0;
    const int got = GetLocaleInfoEx(locale ? locale : LOCALE_NAME_USER_DEFAULT, type | LOCALE_RETURN_NUMBER,
                                    reinterpret_cast<LPWSTR>(&value), sizeof value / sizeof(wchar_t));
    if (got <= 0) system::FailSystemCall(Unreadable(id));
    return static_cast<int>(value);
}

// Blanks stand in for no-break spaces, and the invisible direction marks go, since the system code
// pages have neither: the same plain text as on other systems.
std::string Plain(std::string_view utf8) {
    std::wstring plain;
    for (const wchar_t c : system::WideOf(utf8)) {
        if (c == 0x202F || c == 0x00A0 || c == 0x2007)
            plain += L' ';
        else if (c == 0x061C || c == 0xFEFF || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
                 (c >= 0x2060 && c <= 0x2064))
            continue;
        else
            plain += c;
    }
    return system::Utf8OfWide(plain);
}

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A Windows date or time picture in the pattern letters the layer formats: "ddd" and "dddd" are the
// weekday (EEE, EEEE), "t" and "tt" the designator (a), every year four digits (yyyy), the era (g, gg)
// goes with a blank after it; other letters and quotes are quoted.
std::string PatternOfPicture(std::string_view picture) {
    std::string pattern;
    std::string literal;
    const auto flush = [&] {
        if (literal.empty()) return;
        const bool quoted = std::any_of(literal.begin(), literal.end(), IsAsciiLetter);
        if (quoted) pattern += '\'';
        for (const char c : literal) pattern += c == '\'' ? std::string("''") : std::string(1, c);
        if (quoted) pattern += '\'';
        literal.clear();
    };
    for (std::size_t i = 0; i < picture.size();) {
        const char c = picture[i];
        if (c == '\'') { // quoted text, '' within it a quote
            for (++i; i < picture.size(); ++i) {
                if (picture[i] == '\'') {
                    if (i + 1 < picture.size() && picture[i + 1] == '\'') {
                        literal += '\'';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                literal += picture[i];
            }
            continue;
        }
        std::size_t run = 1;
        while (i + run < picture.size() && picture[i + run] == c) ++run;
        std::string field;
        switch (c) {
        case 'd':
            field = run <= 2 ? std::string(run, 'd') : run == 3 ? "EEE" : "EEEE";
            break;
        case 'M':
            field = std::string(std::min<std::size_t>(run, 4), 'M');
            break;
        case 'y':
            field = "yyyy";
            break;
        case 'h':
        case 'H':
        case 'm':
        case 's':
            field = std::string(std::min<std::size_t>(run, 2), c);
            break;
        case 't':
            field = "a";
            break;
        case 'g':
            if (i + run < picture.size() && picture[i + run] == ' ') ++run;
            i += run;
            continue;
        default:
            literal.append(run, c);
            i += run;
            continue;
        }
        flush();
        pattern += field;
        i += run;
    }
    flush();
    return pattern;
}

// Separators such as a narrow no-break space become the no-break space that the ANSI code pages have.
std::string SeparatorIn(std::string utf8, int codePage) {
    for (std::size_t at; (at = utf8.find("\xE2\x80\xAF")) != std::string::npos;)
        utf8.replace(at, 3, "\xC2\xA0");
    return FromUtf8(utf8, codePage);
}

// The settings from one locale's data (null: the user's own), named by the ids given.
RegionalSettings Build(const wchar_t* locale, const std::string& id, int codePage) {
    RegionalSettings settings;
    settings.dateLocale = settings.numberLocale = settings.collationLocale = id;
    settings.codePage = codePage;
    // Every item is read or the run fails: none falls back to a default the locale does not ask for
    // (the designators and the thousand separator may be empty; a date, a time or a decimal separator
    // may not).
    const std::string failed = Unreadable(id);
    const auto info = [&](LCTYPE type) { return system::LocaleInfo(locale, type, failed); };
    const std::string date = info(LOCALE_SSHORTDATE), time = info(LOCALE_STIMEFORMAT);
    if (date.empty() || time.empty()) throw Failure("Cannot read the date and time forms of locale " + id);
    settings.shortDatePattern = PatternOfPicture(Plain(date));
    settings.longTimePattern = PatternOfPicture(Plain(time));
    settings.amDesignator = FromUtf8(info(LOCALE_S1159), codePage);
    settings.pmDesignator = FromUtf8(info(LOCALE_S2359), codePage);
    settings.decimalSeparator = SeparatorIn(info(LOCALE_SDECIMAL), codePage);
    settings.thousandSeparator = SeparatorIn(info(LOCALE_STHOUSAND), codePage);
    if (settings.decimalSeparator.empty()) throw Failure("Cannot read the number forms of locale " + id);
    return settings;
}

} // namespace

std::string IcuLocaleId(std::string_view localeName) {
    const system::LocaleName parsed = system::ParseLocaleName(localeName);
    if (parsed.name.empty()) return "en_US";
    std::string id = parsed.name;
    if (!parsed.script.empty()) {
        const auto underscore = id.find('_');
        id.insert(underscore == std::string::npos ? id.size() : underscore, "_" + parsed.script);
    }
    return IsValidLocaleName(system::WindowsLocaleName(id).c_str()) ? id : "en_US";
}

int AnsiCodePageOf(std::string_view localeName) {
    const std::wstring locale = system::WindowsLocaleName(IcuLocaleId(localeName));
    const int codePage = NumberOf(locale.c_str(), LOCALE_IDEFAULTANSICODEPAGE, IcuLocaleId(localeName));
    return codePage == 0 || codePage == CP_UTF8 ? 1252
                                                : codePage; // 0: a locale Windows writes in Unicode only
}

std::string ConsoleCharset() {
    const UINT console = GetConsoleOutputCP();
    return "CP" + std::to_string(console != 0 ? console : GetACP()); // no console: the system code page
}

RegionalSettings RegionalSettings::ForLocale(std::string_view localeName) {
    const std::string id = IcuLocaleId(localeName);
    return Build(system::WindowsLocaleName(id).c_str(), id, AnsiCodePageOf(id));
}

RegionalSettings RegionalSettings::FromEnvironment() {
    // The user's locale, which Windows always has: a failure to tell it fails, and is not English.
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    if (GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) <= 0)
        system::FailSystemCall("Cannot read the user's locale");
    std::string id = system::Utf8OfWide(name);
    std::replace(id.begin(), id.end(), '-', '_');
    return Build(nullptr, id, static_cast<int>(GetACP()));
}

} // namespace veldra
