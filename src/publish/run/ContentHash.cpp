// XXH3's 128-bit hash, compiled in here whole (xxHash's inline form) so that nothing else links it.
#include "publish/run/ContentHash.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace veldra {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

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

std::optional<Hash128> Hash128::FromHex(std::string_view hex) {
    if (hex.size() != 32) return std::nullopt;
    Hash128 hash;
    for (std::size_t i = 0; i < 32; ++i) {
        const char c = hex[i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return std::nullopt;
        std::uint64_t& half = i < 16 ? hash.high : hash.low;
        half = half << 4 | static_cast<std::uint64_t>(digit);
    }
    return hash;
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

} // namespace veldra
