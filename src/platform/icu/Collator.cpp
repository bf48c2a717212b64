// The list order through an ICU collator: case ignored, accents and punctuation counted.
#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/ucol.h>
#include <unicode/uiter.h>
#include <unicode/uloc.h>
#include <unicode/unorm2.h>
#include <unicode/ures.h>
#include <unicode/uset.h>
#include <unicode/uvernum.h>

#include "platform/Failure.h"
#include "platform/System.h"
#include "platform/icu/IcuStatus.h"

namespace veldra::system {

struct Collator::State {
    struct CloseCollator {
        void operator()(UCollator* collator) const { ucol_close(collator); }
    };
    std::unique_ptr<icu::Collator> collator;
    // The same collation through the C interface, which alone makes a key a few bytes at a time.
    std::unique_ptr<UCollator, CloseCollator> partialKeys;

    // Every contraction and expansion of the whole collation, the root's included: exact, but the
    // walk over the root's data costs tens of milliseconds.
    bool InvolvedInContractionsOrExpansions() const {
        UErrorCode status = U_ZERO_ERROR;
        struct CloseSet {
            void operator()(USet* set) const { uset_close(set); }
        };
        std::unique_ptr<USet, CloseSet> contractions(uset_openEmpty()), expansions(uset_openEmpty());
        if (!contractions || !expansions) return true; // not known: the places are not used
        ucol_getContractionsAndExpansions(partialKeys.get(), contractions.get(), expansions.get(), true,
                                          &status);
        if (U_FAILURE(status)) return true;
        for (const USet* set : {contractions.get(), expansions.get()}) {
            for (int32_t item = 0; item < uset_getItemCount(set); ++item) {
                UChar32 start = 0, end = 0;
                UChar text[64];
                status = U_ZERO_ERROR;
                const int32_t length = uset_getItem(set, item, &start, &end, text, 64, &status);
                if (U_FAILURE(status)) return true;
                if (length == 0 && start < 0x80) return true;
                // A sequence with anything but ASCII never occurs in a text of ASCII alone.
                if (length > 0 && std::all_of(text, text + length, [](UChar unit) { return unit < 0x80; }))
                    return true;
            }
        }
        return false;
    }

    // The same verdict from what can differ from the root, whose ASCII characters neither contract nor
    // expand: the ASCII characters' own elements, and the sequences the locale's rules tailor. Nothing
    // when the rules are not understood here.
    std::optional<bool> TailorsAsciiContractionsOrExpansions() const {
        UErrorCode status = U_ZERO_ERROR;
        const std::unique_ptr<UCollator, CloseCollator> everyLevel(ucol_clone(partialKeys.get(), &status));
        ucol_setStrength(everyLevel.get(), UCOL_TERTIARY);
        ucol_setAttribute(everyLevel.get(), UCOL_CASE_LEVEL, UCOL_ON, &status);
        if (U_FAILURE(status)) return std::nullopt;
        for (UChar c = 0; c < 0x80; ++c)
            if (StoredAsExpansion(everyLevel.get(), c)) return true;
        int32_t length = 0;
        const UChar* rules = ucol_getRules(partialKeys.get(), &length);
        return TailorsAsciiSequence(
            {reinterpret_cast<const char16_t*>(rules), static_cast<std::size_t>(length)}, 0);
    }

    // Whether the character's collation elements take more than the one 32-bit form the collation
    // keeps a single element in (a primary of two bytes with any secondary and tertiary, or of three
    // with the common ones and lower case), as its key with every level tells.
    static bool StoredAsExpansion(const UCollator* everyLevel, UChar c) {
        std::uint8_t key[64];
        const int32_t length = ucol_getSortKey(everyLevel, &c, 1, key, sizeof key);
        if (length <= 0 || length > static_cast<int32_t>(sizeof key)) return true;
        std::string_view levels[4]; // primary, secondary, case, tertiary
        std::size_t level = 0, start = 0;
        for (std::size_t i = 0; i + 1 < static_cast<std::size_t>(length); ++i) {
            if (key[i] != 1) continue;
            if (level < 3) levels[level++] = {reinterpret_cast<const char*>(key) + start, i - start};
            start = i + 1;
        }
        levels[level] = {reinterpret_cast<const char*>(key) + start,
                         static_cast<std::size_t>(length) - 1 - start};
        const auto [primary, secondary, letterCase, tertiary] = levels;
        if (primary.empty()) return false;
        if (primary.size() <= 2 && secondary.size() <= 1 && tertiary.size() <= 1) return false;
        const bool lower = letterCase.empty() || static_cast<unsigned char>(letterCase[0]) < 0x80;
        return !(primary.size() == 3 && secondary == "\x05" && tertiary == "\x05" && lower);
    }

    static std::optional<bool> TailorsAsciiSequence(std::u16string_view text, int depth);
};

namespace {

bool IsAsciiOnly(std::u16string_view text) {
    return std::all_of(text.begin(), text.end(), [](char16_t unit) { return unit < 0x80; });
}

// Whether the text, canonically decomposed, is of ASCII alone: the collation tailors its canonical
// equivalents too (the Kelvin sign is "K").
bool DecomposesToAscii(std::u16string_view text) {
    if (IsAsciiOnly(text)) return true;
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
    if (U_FAILURE(status)) return true;
    std::u16string decomposed(text.size() * 4 + 8, u'\0'); // no character decomposes to more than 4
    const int32_t length = unorm2_normalize(
        nfd, reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
        reinterpret_cast<UChar*>(decomposed.data()), static_cast<int32_t>(decomposed.size()), &status);
    if (U_FAILURE(status)) return true;
    decomposed.resize(static_cast<std::size_t>(length));
    return IsAsciiOnly(decomposed);
}

// The characters of the rule syntax that end a string unless quoted.
bool IsSyntax(char16_t c) {
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
}

bool IsRuleSpace(char16_t c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0x200E || c == 0x200F || c == 0x2028 ||
           c == 0x2029;
}

// The rules an "[import]" names, by its language tag: "hr", "ja-u-co-private-kana". The tag is split
// here: the system's reading of language tags first loads tables that cost more than all the rest.
std::optional<std::u16string> ImportedRules(const std::string& tag) {
    const std::size_t keyword = tag.find("-u-co-");
    std::string language = tag.substr(0, keyword);
    std::string type = keyword == std::string::npos ? "standard" : tag.substr(keyword + 6);
    if (language == "und") language = "root";
    for (const auto& [short_, long_] : {std::pair{"phonebk", "phonebook"}, std::pair{"trad", "traditional"},
                                        std::pair{"dict", "dictionary"}, std::pair{"gb2312", "gb2312han"}})
        if (type == short_) type = long_;
    if (language.find("-u-") != std::string::npos) return std::nullopt; // another keyword
    std::replace(language.begin(), language.end(), '-', '_');
    UErrorCode status = U_ZERO_ERROR;
    struct CloseBundle {
        void operator()(UResourceBundle* bundle) const { ures_close(bundle); }
    };
    using Bundle = std::unique_ptr<UResourceBundle, CloseBundle>;
    const Bundle bundle(ures_open(U_ICUDATA_NAME "-coll", language.c_str(), &status));
    const Bundle collations(ures_getByKey(bundle.get(), "collations", nullptr, &status));
    const Bundle collation(ures_getByKey(collations.get(), type.c_str(), nullptr, &status));
    int32_t length = 0;
    const UChar* rules = ures_getStringByKey(collation.get(), "Sequence", &length, &status);
    if (U_FAILURE(status)) return std::nullopt;
    return std::u16string(reinterpret_cast<const char16_t*>(rules), static_cast<std::size_t>(length));
}

} // namespace

// Whether the rules (and the rules they import) tailor a sequence of two or more characters of ASCII
// alone, a contraction or a character after an ASCII prefix; nothing when they hold what is not read
// here. A reset, a single character (its elements are looked at) and an extension after "/" change
// nothing of that.
std::optional<bool> Collator::State::TailorsAsciiSequence(std::u16string_view text, int depth) {
    std::size_t i = 0;
    const auto skipSpace = [&] {
        while (i < text.size() && IsRuleSpace(text[i])) ++i;
    };
    // A string: unquoted characters up to syntax or space, quoted ones, '' for an apostrophe.
    const auto readString = [&](std::u16string& out) -> bool {
        out.clear();
        skipSpace();
        while (i < text.size()) {
            const char16_t c = text[i];
            if (c == '\\') return false;
            if (c == '\'') {
                if (i + 1 < text.size() && text[i + 1] == '\'') {
                    out += '\'';
                    i += 2;
                    continue;
                }
                const std::size_t close = text.find('\'', i + 1);
                if (close == std::u16string_view::npos) return false;
                out.append(text.substr(i + 1, close - i - 1));
                i = close + 1;
                continue;
            }
            if (IsSyntax(c) || IsRuleSpace(c)) break;
            out += c;
            ++i;
        }
        return !out.empty();
    };
    std::u16string item, prefix, extension;
    while (true) {
        skipSpace();
        if (i == text.size()) return false;
        const char16_t c = text[i];
        if (c == '[') { // an option, which may hold a set in brackets of its own
            std::size_t close = i + 1;
            for (int open = 1; close < text.size(); ++close) {
                if (text[close] == '\\') return std::nullopt;
                open += text[close] == '[' ? 1 : text[close] == ']' ? -1 : 0;
                if (open == 0) break;
            }
            if (close == text.size()) return std::nullopt;
            const std::u16string_view option = text.substr(i + 1, close - i - 1);
            if (option.substr(0, 7) == u"import ") {
                if (depth >= 4) return std::nullopt;
                std::string tag;
                for (const char16_t unit : option.substr(7)) {
                    if (unit >= 0x80) return std::nullopt;
                    if (unit != ' ') tag += static_cast<char>(unit);
                }
                const std::optional<std::u16string> imported = ImportedRules(tag);
                if (!imported) return std::nullopt;
                const std::optional<bool> tailors = TailorsAsciiSequence(*imported, depth + 1);
                if (!tailors || *tailors) return tailors;
            }
            i = close + 1;
            continue;
        }
        if (c == '&') { // a reset: "[before n]" or the place, then the relations that follow it
            ++i;
            skipSpace();
            if (i < text.size() && text[i] == '[') {
                const std::size_t close = text.find(']', i);
                if (close == std::u16string_view::npos) return std::nullopt;
                const std::u16string_view option = text.substr(i + 1, close - i - 1);
                i = close + 1;
                if (option.substr(0, 6) != u"before") continue; // a special place: "[first regular]"
            }
            if (!readString(item)) return std::nullopt;
            continue;
        }
        if (c == '<' || c == '=') {
            while (i < text.size() && text[i] == c) ++i;
            const bool starred = i < text.size() && text[i] == '*';
            if (starred) ++i;
            if (!readString(item)) return std::nullopt;
            if (starred) { // each character is one item; ranges of single characters
                skipSpace();
                while (i < text.size() && text[i] == '-') {
                    ++i;
                    if (!readString(item)) return std::nullopt;
                    skipSpace();
                }
                continue;
            }
            skipSpace();
            if (i < text.size() && text[i] == '|') { // the item so far is the prefix
                ++i;
                prefix = item;
                if (!readString(item)) return std::nullopt;
                item.insert(0, prefix);
                skipSpace();
            }
            if (i < text.size() && text[i] == '/') {
                ++i;
                if (!readString(extension)) return std::nullopt;
            }
            if (item.size() > 1 && DecomposesToAscii(item)) return true;
            continue;
        }
        if (c == '#') { // a comment to the end of the line
            while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
            continue;
        }
        return std::nullopt;
    }
}

Collator::Collator(const std::string& localeId) : state_(std::make_unique<State>()) {
    RequireIcuLocales();
    const std::string failed = "Cannot create the collation of locale " + localeId;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(localeId.c_str());
    state_->collator.reset(icu::Collator::createInstance(Made(locale), status));
    Check(status, failed);
    if (!state_->collator) throw std::bad_alloc();
    state_->collator->setStrength(icu::Collator::SECONDARY); // case ignored, accents count
    // Punctuation takes part in the comparison, so "*" sorts before digits and letters.
    state_->collator->setAttribute(UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, status);
    Check(status, failed);
    status = U_ZERO_ERROR;
    state_->partialKeys.reset(ucol_open(localeId.c_str(), &status));
    Check(status, failed);
    if (!state_->partialKeys) throw std::bad_alloc();
    ucol_setStrength(state_->partialKeys.get(), UCOL_SECONDARY);
    ucol_setAttribute(state_->partialKeys.get(), UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    Check(status, failed);
    // The root order in place of a tailoring the locale has (ICU's "default" warning, or a failure it
    // passed over) would sort the lists wrongly without a word.
    char equivalent[ULOC_FULLNAME_CAPACITY] = "";
    UBool available = false;
    status = U_ZERO_ERROR;
    ucol_getFunctionalEquivalent(equivalent, sizeof equivalent, "collation", localeId.c_str(), &available,
                                 &status);
    Check(status, failed);
    const auto isRoot = [](const char* id) { return !id || !*id || std::strcmp(id, "root") == 0; };
    if (!isRoot(equivalent)) {
        status = U_ZERO_ERROR;
        const icu::Locale actual = state_->collator->getLocale(ULOC_ACTUAL_LOCALE, status);
        Check(status, failed);
        const char* actualKeys = ucol_getLocaleByType(state_->partialKeys.get(), ULOC_ACTUAL_LOCALE, &status);
        Check(status, failed);
        if (isRoot(Made(actual).getName()) || isRoot(actualKeys)) throw Failure(failed);
    }
}

Collator::~Collator() = default;

int Collator::Compare(std::u16string_view a, std::u16string_view b) const {
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = state_->collator->compare(
        a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()), status);
    Check(status, "Cannot compare texts");
    return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

std::string Collator::SortKey(std::u16string_view text) const {
    std::string key(text.size() * 3 + 16, '\0');
    auto* bytes = reinterpret_cast<uint8_t*>(key.data());
    int32_t length = state_->collator->getSortKey(text.data(), static_cast<int32_t>(text.size()), bytes,
                                                  static_cast<int32_t>(key.size()));
    if (length > static_cast<int32_t>(key.size())) {
        key.resize(static_cast<std::size_t>(length));
        bytes = reinterpret_cast<uint8_t*>(key.data());
        length = state_->collator->getSortKey(text.data(), static_cast<int32_t>(text.size()), bytes, length);
    }
    if (length <= 0) throw std::bad_alloc(); // even an empty text has a key: nothing but memory fails it
    key.resize(static_cast<std::size_t>(length));
    return key;
}

std::size_t Collator::PartialKey(std::u16string_view text, unsigned char* out, std::size_t count) const {
    UCharIterator iterator;
    uiter_setString(&iterator, text.data(), static_cast<int32_t>(text.size()));
    uint32_t state[2] = {0, 0};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucol_nextSortKeyPart(state_->partialKeys.get(), &iterator, state, out,
                                                static_cast<int32_t>(count), &status);
    return U_SUCCESS(status) && length > 0 ? static_cast<std::size_t>(length) : 0;
}

// Every ASCII character must have one weight of its own at the first level and the common one at the
// second (or none at all), and no contraction, expansion or context may be made of ASCII alone: a locale
// that joins "ch", say, has no places.
std::optional<std::array<std::uint8_t, 128>> Collator::AsciiPlaces() const {
    const std::optional<bool> tailored = state_->TailorsAsciiContractionsOrExpansions();
    if (tailored ? *tailored : state_->InvolvedInContractionsOrExpansions()) return std::nullopt;
    std::array<std::string, 128> primary;
    std::string commonSecondary;
    for (UChar c = 0; c < 128; ++c) {
        std::uint8_t key[64];
        const int32_t length = ucol_getSortKey(state_->partialKeys.get(), &c, 1, key, sizeof key);
        if (length <= 0 || length > static_cast<int32_t>(sizeof key)) return std::nullopt;
        const std::string_view bytes(reinterpret_cast<const char*>(key), static_cast<std::size_t>(length));
        const std::size_t separator = bytes.find('\x01');
        if (separator == std::string_view::npos) return std::nullopt;
        const std::string_view secondary = bytes.substr(separator + 1, bytes.size() - separator - 2);
        if (separator == 0) {
            if (!secondary.empty()) return std::nullopt; // weighs at the second level alone
            continue;                                    // passed over
        }
        if (commonSecondary.empty()) commonSecondary = secondary;
        if (secondary != commonSecondary || secondary.empty()) return std::nullopt;
        primary[c] = bytes.substr(0, separator);
    }
    std::vector<std::string> weights;
    for (const std::string& weight : primary)
        if (!weight.empty()) weights.push_back(weight);
    std::sort(weights.begin(), weights.end());
    weights.erase(std::unique(weights.begin(), weights.end()), weights.end());
    if (weights.size() > 255) return std::nullopt;
    std::array<std::uint8_t, 128> places{};
    for (std::size_t c = 0; c < 128; ++c) {
        if (primary[c].empty()) continue;
        const auto place = std::lower_bound(weights.begin(), weights.end(), primary[c]) - weights.begin();
        places[c] = static_cast<std::uint8_t>(place + 1);
    }
    return places;
}

std::string ServicesVersion() {
    return std::string("ICU ") + U_ICU_VERSION;
}

} // namespace veldra::system
