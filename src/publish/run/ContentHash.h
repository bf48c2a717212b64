// A 128-bit hash of bytes (XXH3), to tell whether a file or what a page reads has changed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veldra {

struct Hash128 {
    std::uint64_t low = 0, high = 0;

    auto operator<=>(const Hash128&) const = default;
    std::string Hex() const; // 32 lower-case hex digits
    void AppendHex(std::string& text) const;
    static std::optional<Hash128> FromHex(std::string_view hex);
};

// The hash of bytes given a piece at a time.
class HashStream {
public:
    HashStream();
    ~HashStream();
    HashStream(const HashStream&) = delete;
    HashStream& operator=(const HashStream&) = delete;
    void Add(std::string_view bytes);
    Hash128 Digest() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

Hash128 HashOf(std::string_view bytes);
Hash128 HashOf(const std::vector<std::string_view>& pieces); // the pieces one after the other

// The hash of the hashes of the bytes' pieces of kHashedPieceBytes each, the pieces hashed on up to
// this many threads side by side: the same hash whatever their number.
inline constexpr std::size_t kHashedPieceBytes = std::size_t{4} << 20;
Hash128 HashOfPieces(std::string_view bytes, std::size_t threads);

} // namespace veldra
