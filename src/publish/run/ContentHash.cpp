// XXH3's 128-bit hash, compiled in here whole (xxHash's inline form) so that nothing else links it.
#include "publish/run/ContentHash.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <system_error>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "platform/Portable.h"

namespace veldra {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// The value of each of kHexDigits, -1 for every other byte.
constexpr std::array<std::int8_t, 256> kHexValues = [] {
    std::array<std::int8_t, 256> values{};
    values.fill(-1);
    for (int digit = 0; digit < 16; ++digit)
        values[static_cast<unsigned char>(kHexDigits[digit])] = static_cast<std::int8_t>(digit);
    return values;
}();

Hash128 FromXxh(XXH128_hash_t hash) {
    return {hash.low64, hash.high64};
}

} // namespace

std::string Hash128::Hex() const {
    std::string hex;
    AppendHex(hex);
    return hex;
}

void Hash128::AppendHex(std::string& text) const {
    char hex[32];
    for (int i = 0; i < 16; ++i) {
        hex[15 - i] = kHexDigits[(high >> (4 * i)) & 0xF];
        hex[31 - i] = kHexDigits[(low >> (4 * i)) & 0xF];
    }
    text.append(hex, sizeof hex);
}

// A record holds tens of thousands of hashes: each digit is looked up, with no branch on what it is.
std::optional<Hash128> Hash128::FromHex(std::string_view hex) {
    if (hex.size() != 32) return std::nullopt;
    std::uint64_t halves[2] = {0, 0}; // high, then low
    int invalid = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        const int digit = kHexValues[static_cast<unsigned char>(hex[i])];
        invalid |= digit;
        halves[i / 16] = halves[i / 16] << 4 | static_cast<std::uint64_t>(digit & 0xF);
    }
    if (invalid < 0) return std::nullopt;
    return Hash128{halves[1], halves[0]};
}

struct HashStream::State {
    XXH3_state_t xxh;
};

HashStream::HashStream() : state_(std::make_unique<State>()) {
    XXH3_128bits_reset(&state_->xxh);
}

HashStream::~HashStream() = default;

void HashStream::Add(std::string_view bytes) {
    XXH3_128bits_update(&state_->xxh, bytes.data(), bytes.size());
}

Hash128 HashStream::Digest() const {
    return FromXxh(XXH3_128bits_digest(&state_->xxh));
}

Hash128 HashOf(std::string_view bytes) {
    return FromXxh(XXH3_128bits(bytes.data(), bytes.size()));
}

Hash128 HashOf(const std::vector<std::string_view>& pieces) {
    HashStream stream;
    for (const std::string_view piece : pieces) stream.Add(piece);
    return stream.Digest();
}

Hash128 HashOfPieces(std::string_view bytes, std::size_t threads) {
    const std::size_t count = (bytes.size() + kHashedPieceBytes - 1) / kHashedPieceBytes;
    std::vector<Hash128> hashes(count);
    std::atomic<std::size_t> next{0};
    const auto hashPieces = [&] {
        for (std::size_t k; (k = next.fetch_add(1)) < count;)
            hashes[k] = HashOf(bytes.substr(k * kHashedPieceBytes, kHashedPieceBytes));
    };
    {
        std::vector<JoiningThread> helpers;
        try {
            for (std::size_t i = 1; i < std::min(threads, count); ++i) helpers.emplace_back(hashPieces);
        } catch (const std::system_error&) {
            // A thread the system would not start: the pieces it would have hashed are hashed here.
        }
        hashPieces();
    }
    return HashOf(std::string_view(reinterpret_cast<const char*>(hashes.data()), count * sizeof(Hash128)));
}

} // namespace veldra
