// The list order through Windows' own comparison: CompareStringEx and LCMapStringEx with NORM_IGNORECASE.
#include <algorithm>
#include <cstring>

#include "platform/Failure.h"
#include "platform/System.h"
#include "platform/windows/WindowsText.h"

namespace veldra::system {

namespace {

// A text as the functions take it: they refuse a length of 0, so an empty text is passed as "".
struct Units {
    const wchar_t* data;
    int length;
    explicit Units(std::u16string_view text)
        : data(text.empty() ? L"" : reinterpret_cast<const wchar_t*>(text.data())),
          length(text.empty() ? -1 : static_cast<int>(text.size())) {}
};

} // namespace

struct Collator::State {
    std::wstring locale;
};

Collator::Collator(const std::string& localeId) : state_(std::make_unique<State>()) {
    state_->locale = WindowsLocaleName(localeId);
    if (!IsValidLocaleName(state_->locale.c_str()))
        throw Failure("Cannot create the collation of locale " + localeId);
}

Collator::~Collator() = default;

int Collator::Compare(std::u16string_view a, std::u16string_view b) const {
    const Units first(a), second(b);
    const int result = CompareStringEx(state_->locale.c_str(), NORM_IGNORECASE, first.data, first.length,
                                       second.data, second.length, nullptr, nullptr, 0);
    // A failure is no answer: taken for "equal" it would put the list in a wrong order.
    if (result == 0) FailSystemCall("Cannot compare two texts");
    return result - CSTR_EQUAL;
}

std::string Collator::SortKey(std::u16string_view text) const {
    const Units units(text);
    const DWORD flags = LCMAP_SORTKEY | NORM_IGNORECASE;
    const int length = LCMapStringEx(state_->locale.c_str(), flags, units.data, units.length, nullptr, 0,
                                     nullptr, nullptr, 0);
    // A failure is no key: an empty one would sort the text first.
    if (length <= 0) FailSystemCall("Cannot make the sort key of a text");
    std::string key(static_cast<std::size_t>(length), '\0');
    if (LCMapStringEx(state_->locale.c_str(), flags, units.data, units.length,
                      reinterpret_cast<LPWSTR>(key.data()), length, nullptr, nullptr, 0) != length)
        FailSystemCall("Cannot make the sort key of a text");
    return key; // it ends in its 0 byte, which the length counts
}

// The first bytes of the whole key: their byte order is the order of the keys as far as they go.
std::size_t Collator::PartialKey(std::u16string_view text, unsigned char* out, std::size_t count) const {
    const std::string key = SortKey(text);
    const std::size_t length = std::min(count, key.size());
    std::memcpy(out, key.data(), length);
    return length;
}

// Windows' order passes over the hyphen and the apostrophe within words and weighs them only when all
// else is equal, so texts of ASCII are always left to it.
std::optional<std::array<std::uint8_t, 128>> Collator::AsciiPlaces() const {
    return std::nullopt;
}

std::string ServicesVersion() {
    return "Windows NLS";
}

} // namespace veldra::system
