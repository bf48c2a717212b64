// A hash map keyed by text, searched with string views without copying the key. The walks look up a
// code for every record, so the map is flat: a probe reads one small array, not a chain of nodes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veldra {

template <typename Value> class TextMap {
public:
    struct Inserted {
        Value& value;
        bool inserted; // false: the key was there, its value is kept
    };

    // The value of a key; valid until the next Insert.
    Value* Find(std::string_view key) {
        if (entries_.empty()) return nullptr;
        const Slot& slot = slots_[SlotOf(key, Hash(key))];
        return slot.entry == 0 ? nullptr : &entries_[slot.entry - 1].second;
    }
    const Value* Find(std::string_view key) const { return const_cast<TextMap*>(this)->Find(key); }

    // Adds the key with the value unless it is there already.
    Inserted Insert(std::string_view key, Value value) {
        if ((entries_.size() + 1) * 2 > slots_.size()) Grow();
        const std::uint64_t hash = Hash(key);
        Slot& slot = slots_[SlotOf(key, hash)];
        if (slot.entry != 0) return {entries_[slot.entry - 1].second, false};
        entries_.emplace_back(std::string(key), std::move(value));
        slot = {Tag(hash), static_cast<std::uint32_t>(entries_.size())};
        return {entries_.back().second, true};
    }

    std::size_t Size() const { return entries_.size(); }
    // The keys and their values, in the order they were first inserted.
    const std::vector<std::pair<std::string, Value>>& Entries() const { return entries_; }
    void Clear() {
        slots_.clear();
        entries_.clear();
    }

private:
    struct Slot {
        std::uint32_t tag = 0;   // more bits of the key's hash, to skip most comparisons of keys
        std::uint32_t entry = 0; // index + 1 into entries_; 0 when the slot is free
    };

    static std::uint64_t Hash(std::string_view key) {
        std::uint64_t hash = 14695981039346656037u; // FNV-1a, then mixed so every bit counts
        for (const char c : key) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
        hash ^= hash >> 29;
        hash *= 0xBF58476D1CE4E5B9u;
        return hash ^ (hash >> 32);
    }
    static std::uint32_t Tag(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

    // The slot holding the key, or the free one where it would go.
    std::size_t SlotOf(std::string_view key, std::uint64_t hash) const {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            if (slot.entry == 0 || (slot.tag == Tag(hash) && entries_[slot.entry - 1].first == key)) return i;
        }
    }

    void Grow() {
        slots_.assign(std::max<std::size_t>(64, slots_.size() * 2), Slot{});
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            const std::uint64_t hash = Hash(entries_[i].first);
            slots_[SlotOf(entries_[i].first, hash)] = {Tag(hash), static_cast<std::uint32_t>(i + 1)};
        }
    }

    std::vector<Slot> slots_; // a power of two, at most half of them taken
    std::vector<std::pair<std::string, Value>> entries_;
};

} // namespace veldra
