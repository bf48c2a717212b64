// The list order through the system's collator: case ignored, accents counted, ties broken by the bytes.
#include "platform/Collation.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <numeric>

#include "platform/CodePage.h"
#include "platform/Failure.h"
#include "platform/RegionalSettings.h"
#include "platform/System.h"
#include "platform/ThreadCache.h"

namespace veldra {

struct Collation::Impl {
    std::unique_ptr<system::Collator> collator;
    bool singleByte = true;
    std::array<char16_t, 256> decode{}; // the character of each byte, for single-byte code pages
    // Texts of ASCII alone are compared without the system's collator where the collation allows it:
    // each ASCII character's place in the order, equal for characters the order takes as equal, 0
    // for those it passes over.
    bool asciiRanked = false;
    std::array<std::uint8_t, 128> asciiRank{};
    CodePageConverter toUtf8; // for multi-byte code pages

    // Decodes text into units, reusing their storage.
    void Decode(std::string_view text, std::u16string& units) const {
        if (singleByte) {
            units.resize(text.size());
            for (std::size_t i = 0; i < text.size(); ++i)
                units[i] = decode[static_cast<unsigned char>(text[i])];
            return;
        }
        units = system::Utf16Of(toUtf8.Convert(text));
    }

    void RankAscii(bool asciiBytesAreAscii) {
        if (!asciiBytesAreAscii) return;
        if (const auto places = collator->AsciiPlaces()) {
            asciiRank = *places;
            asciiRanked = true;
        }
    }

    // Both texts are of ASCII alone.
    int CompareAscii(std::string_view a, std::string_view b) const {
        std::size_t i = 0, j = 0;
        for (;;) {
            while (i < a.size() && asciiRank[static_cast<unsigned char>(a[i])] == 0) ++i;
            while (j < b.size() && asciiRank[static_cast<unsigned char>(b[j])] == 0) ++j;
            if (i == a.size() || j == b.size()) break;
            const int difference =
                asciiRank[static_cast<unsigned char>(a[i])] - asciiRank[static_cast<unsigned char>(b[j])];
            if (difference != 0) return difference;
            ++i;
            ++j;
        }
        const bool moreInA = i < a.size(), moreInB = j < b.size();
        if (moreInA != moreInB) return moreInA ? 1 : -1;
        return a.compare(b); // char_traits<char> compares bytes as unsigned
    }
};

namespace {

bool IsMultiByte(int codePage) {
    return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950 ||
           codePage == kUtf8CodePage;
}

int Sign(int value) {
    return (value > 0) - (value < 0);
}

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

Collation::Collation(std::string_view localeId, int codePage) : impl_(std::make_unique<Impl>()) {
    impl_->collator = std::make_unique<system::Collator>(std::string(localeId));

    if (IsMultiByte(codePage)) {
        impl_->singleByte = false;
        impl_->toUtf8 = CodePageConverter(codePage, kUtf8CodePage);
        impl_->RankAscii(codePage == kUtf8CodePage); // elsewhere an ASCII byte may end a two-byte character
        return;
    }
    for (int byte = 0; byte < 256; ++byte) {
        char16_t unit = static_cast<char16_t>(byte); // code page 0: bytes taken as Latin-1
        if (codePage != 0 && byte >= 0x80) {
            const std::u16string decoded =
                system::Utf16Of(ToUtf8(std::string(1, static_cast<char>(byte)), codePage));
            unit = decoded.size() == 1 ? decoded[0] : char16_t{0xFFFD};
        }
        impl_->decode[static_cast<std::size_t>(byte)] = unit;
    }
    bool asciiBytesAreAscii = true;
    for (int byte = 0; byte < 0x80; ++byte)
        asciiBytesAreAscii &= impl_->decode[static_cast<std::size_t>(byte)] == byte;
    impl_->RankAscii(asciiBytesAreAscii);
}

Collation::~Collation() = default;

bool Collation::RanksAscii() const {
    return impl_->asciiRanked;
}

int Collation::CompareAscii(std::string_view a, std::string_view b) const {
    return Sign(impl_->CompareAscii(a, b));
}

std::uint64_t Collation::AsciiLead(std::string_view text) const {
    // A place is 1 to 128, one byte each, the first in the highest byte; a text that ends sooner has
    // 0 after its last, as it comes before any text that goes on.
    std::uint64_t lead = 0;
    int taken = 0;
    for (std::size_t i = 0; i < text.size() && taken < 8; ++i) {
        const std::uint8_t place = impl_->asciiRank[static_cast<unsigned char>(text[i])];
        if (place == 0) continue;
        lead |= std::uint64_t{place} << (8 * (7 - taken));
        ++taken;
    }
    return lead;
}

namespace {

// The texts last handed to the system's collator on this thread, whose storage the next ones reuse.
struct DecodedTexts {
    std::u16string a, b;
};

} // namespace

int Collation::Compare(std::string_view a, std::string_view b) const {
    if (impl_->asciiRanked && IsAscii(a) && IsAscii(b)) return Sign(impl_->CompareAscii(a, b));
    DecodedTexts& decoded = ThreadCache<DecodedTexts>();
    impl_->Decode(a, decoded.a);
    impl_->Decode(b, decoded.b);
    if (const int result = impl_->collator->Compare(decoded.a, decoded.b); result != 0) return Sign(result);
    return Sign(a.compare(b)); // char_traits<char> compares bytes as unsigned
}

std::string Collation::SortKey(std::string_view text) const {
    std::u16string& units = ThreadCache<DecodedTexts>().a;
    impl_->Decode(text, units);
    // The system's key ends in its 0 byte and holds no other, so the raw bytes after it only break ties.
    std::string key = impl_->collator->SortKey(units);
    key.append(text);
    return key;
}

std::size_t Collation::PartialKey(std::string_view text, unsigned char* out, std::size_t count) const {
    std::u16string& units = ThreadCache<DecodedTexts>().a;
    impl_->Decode(text, units);
    return impl_->collator->PartialKey(units, out, count); // 0: left to full keys
}

const Collation& ListCollation() {
    // Collations stay alive once built, so a reference taken before a change of settings stays valid.
    static std::mutex mutex;
    static std::map<std::pair<std::string, int>, std::unique_ptr<Collation>> built;
    thread_local std::uint64_t generation = 0;
    thread_local const Collation* current = nullptr;
    if (current && generation == RegionalGeneration()) return *current;
    const std::uint64_t now = RegionalGeneration();
    const RegionalSettings& settings = Regional();
    std::lock_guard lock(mutex);
    auto& slot = built[{settings.collationLocale, settings.codePage}];
    if (!slot) slot = std::make_unique<Collation>(settings.collationLocale, settings.codePage);
    current = slot.get();
    generation = now;
    return *current;
}

bool IsInListOrder(const std::vector<std::string>& texts) {
    if (texts.size() < 2) return true;
    const Collation& collation = ListCollation();
    for (std::size_t i = 1; i < texts.size(); ++i)
        if (collation.Compare(texts[i - 1], texts[i]) > 0) return false;
    return true;
}

namespace {

bool IsAsciiPunctuation(char c) {
    return (c >= ' ' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
           (c >= '{' && c <= '~');
}

// A place to cut a text where no collation joins the characters on either side: just after an ASCII
// mark of punctuation with an ASCII character after it.
bool IsCuttableAt(std::string_view text, std::size_t at) {
    return at > 0 && at < text.size() && IsAsciiPunctuation(text[at - 1]) &&
           static_cast<unsigned char>(text[at]) < 0x80;
}

// The sorting below takes texts held as strings or as views of texts held elsewhere.
template <typename Text> std::string_view ViewOf(const Text& text) {
    return text;
}

// How many first bytes all the texts share.
template <typename Text> std::size_t CommonStart(const std::vector<Text>& texts) {
    const std::string_view first = ViewOf(texts[0]);
    std::size_t common = first.size();
    for (const Text& held : texts) {
        const std::string_view text = ViewOf(held);
        common = std::min(common, text.size());
        const auto end = first.begin() + static_cast<std::ptrdiff_t>(common);
        common =
            static_cast<std::size_t>(std::mismatch(first.begin(), end, text.begin()).first - first.begin());
    }
    return common;
}

// Where texts that all begin alike may be cut for ordering: within their common first bytes, just after
// an ASCII mark of punctuation that has an ASCII character after it in every text (or the text's end).
// No collation joins such a mark with what follows, so the rests order as the texts do; the order is
// checked against the texts all the same. 0 when there is no such place.
template <typename Text> std::size_t CommonCut(const std::vector<Text>& texts) {
    const std::size_t common = CommonStart(texts);
    const auto asciiAt = [&](std::size_t at) {
        for (const std::string_view text : texts)
            if (at < text.size() && static_cast<unsigned char>(text[at]) >= 0x80) return false;
        return true;
    };
    for (std::size_t cut = common; cut > 0; --cut) {
        if (cut < common ? IsCuttableAt(ViewOf(texts[0]), cut)
                         : IsAsciiPunctuation(texts[0][cut - 1]) && asciiAt(cut))
            return cut;
    }
    return 0;
}

template <typename Text> void Reorder(std::vector<Text>& texts, const std::vector<std::size_t>& order) {
    std::vector<Text> sorted;
    sorted.reserve(texts.size());
    for (std::size_t index : order) sorted.push_back(std::move(texts[index]));
    texts = std::move(sorted);
}

// The order of the texts by their rests from cut on.
template <typename Text>
std::vector<std::size_t> OrderFrom(const Collation& collation, const std::vector<Text>& texts,
                                   std::size_t cut) {
    const auto rest = [&](std::size_t i) { return ViewOf(texts[i]).substr(cut); };
    // A full key takes every level of the whole text, yet the first bytes of the keys mostly decide the
    // order: those are made for every text, full keys only for texts whose first bytes tie. A key's
    // cost grows with its length; the first cell of a row mostly tells it from the others.
    constexpr std::size_t kPartial = 16;
    const std::size_t count = texts.size();
    std::vector<unsigned char> partial(count * kPartial);
    std::vector<std::uint8_t> lengths(count);
    for (std::size_t i = 0; i < count; ++i)
        lengths[i] =
            static_cast<std::uint8_t>(collation.PartialKey(rest(i), &partial[i * kPartial], kPartial));
    const auto partOf = [&](std::size_t i) {
        return std::string_view(reinterpret_cast<const char*>(&partial[i * kPartial]), lengths[i]);
    };
    // Keys that share their first bytes are compared after those.
    std::size_t common = lengths[0];
    for (std::size_t i = 1; i < count && common > 0; ++i) {
        const std::string_view first = partOf(0).substr(0, common), other = partOf(i);
        common = static_cast<std::size_t>(
            std::mismatch(first.begin(), first.end(), other.begin(), other.end()).first - first.begin());
    }
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return partOf(a).substr(common) < partOf(b).substr(common);
    });

    // Within a run of equal first bytes the full keys decide; they also break ties by the bytes.
    std::vector<std::pair<std::string, std::size_t>> run;
    for (std::size_t begin = 0; begin < count;) {
        std::size_t end = begin + 1;
        while (end < count && partOf(order[end]) == partOf(order[begin])) ++end;
        if (end - begin > 1) {
            run.clear();
            for (std::size_t k = begin; k < end; ++k)
                run.emplace_back(collation.SortKey(rest(order[k])), order[k]);
            std::sort(run.begin(), run.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            for (std::size_t k = begin; k < end; ++k) order[k] = run[k - begin].second;
        }
        begin = end;
    }
    return order;
}

// Gives whether any text moved.
template <typename Text> bool SortTexts(std::vector<Text>& texts) {
    if (texts.size() < 2) return false;
    const Collation& collation = ListCollation();
    if (collation.RanksAscii() &&
        std::all_of(texts.begin(), texts.end(), [](const Text& text) { return IsAscii(ViewOf(text)); })) {
        // Compared character by character: the first bytes all texts share decide nothing.
        // The places of the first characters mostly decide, without reading the texts again.
        const std::size_t common = CommonStart(texts);
        std::vector<std::pair<std::uint64_t, std::size_t>> leads(texts.size());
        for (std::size_t i = 0; i < texts.size(); ++i)
            leads[i] = {collation.AsciiLead(ViewOf(texts[i]).substr(common)), i};
        const auto before = [&](const auto& a, const auto& b) {
            if (a.first != b.first) return a.first < b.first;
            return collation.CompareAscii(ViewOf(texts[a.second]).substr(common),
                                          ViewOf(texts[b.second]).substr(common)) < 0;
        };
        // Texts gathered in table order often are in order already: one look at each neighbour tells.
        if (std::is_sorted(leads.begin(), leads.end(), before)) return false;
        std::sort(leads.begin(), leads.end(), before);
        std::vector<std::size_t> order(texts.size());
        for (std::size_t i = 0; i < texts.size(); ++i) order[i] = leads[i].second;
        Reorder(texts, order);
        return true;
    }
    // The rows of a page begin with the same cells: their keys are made from where they differ. A
    // total order has one sorted sequence, so an order that checks out is the order of the whole texts.
    const std::size_t cut = CommonCut(texts);
    std::vector<std::size_t> order = OrderFrom(collation, texts, cut);
    if (cut > 0) {
        for (std::size_t k = 1; k < order.size(); ++k) {
            if (collation.Compare(ViewOf(texts[order[k - 1]]), ViewOf(texts[order[k]])) > 0) {
                order = OrderFrom(collation, texts, 0);
                break;
            }
        }
    }
    if (std::is_sorted(order.begin(), order.end())) return false; // every text where it was
    Reorder(texts, order);
    return true;
}

} // namespace

bool SortInListOrder(std::vector<std::string>& texts) {
    return SortTexts(texts);
}

bool SortInListOrder(std::vector<std::string_view>& texts) {
    return SortTexts(texts);
}

} // namespace veldra
