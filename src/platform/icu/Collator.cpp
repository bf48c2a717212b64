// The list order through an ICU collator: case ignored, accents and punctuation counted.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/ucol.h>
#include <unicode/uiter.h>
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
};

Collator::Collator(const std::string& localeId) : state_(std::make_unique<State>()) {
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
    if (state_->InvolvedInContractionsOrExpansions()) return std::nullopt;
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
