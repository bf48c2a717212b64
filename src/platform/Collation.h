// The list order: locale-aware, case-insensitive comparison, ties broken by the bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace veldra {

class Collation {
public:
    // texts are in codePage; localeId is a locale id as RegionalSettings holds them ("de_DE").
    Collation(std::string_view localeId, int codePage);
    ~Collation();
    Collation(const Collation&) = delete;
    Collation& operator=(const Collation&) = delete;

    // <0, 0 or >0; 0 only for texts with the same bytes.
    int Compare(std::string_view a, std::string_view b) const;
    // A key whose byte order (std::string's operator<) is the list order of the texts.
    std::string SortKey(std::string_view text) const;
    // The first bytes, at most count, of a key whose byte order is the list order; fewer only when the
    // key is shorter. Not SortKey's bytes: partial keys are compared with each other only.
    std::size_t PartialKey(std::string_view text, unsigned char* out, std::size_t count) const;

    // Whether texts of ASCII alone are compared character by character, without ICU: where the locale
    // gives every ASCII character one place of its own in the order (most do; one that joins "ch" does not).
    bool RanksAscii() const;
    // Compare for two texts of ASCII alone, when RanksAscii().
    int CompareAscii(std::string_view a, std::string_view b) const;
    // The places of the first eight characters of an ASCII text that have one, as a number: of two
    // texts with other numbers, the smaller comes first in CompareAscii's order. When RanksAscii().
    std::uint64_t AsciiLead(std::string_view text) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The collation of the settings in force (rebuilt when SetRegional changes them).
const Collation& ListCollation();

// Sorts texts ascending in the list order of the settings in force; gives whether any text moved (the
// order is total: texts in order already are left as they are).
bool SortInListOrder(std::vector<std::string>& texts);
bool SortInListOrder(std::vector<std::string_view>& texts); // the texts lie elsewhere, unmoved
// Whether texts are already in that order; reads them only.
bool IsInListOrder(const std::vector<std::string>& texts);

} // namespace veldra
