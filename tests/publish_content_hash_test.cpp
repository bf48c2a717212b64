// The hashes of what was published, as the record writes and reads them.
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "publish/run/ContentHash.h"

namespace veldra::testing {
namespace {

TEST(ContentHash, HexReadsBackAndOnlyItsOwnForm) {
    for (const Hash128 hash : {Hash128{}, HashOf("a page"), Hash128{~0ull, 0x0123456789abcdefull}}) {
        const std::string hex = hash.Hex();
        EXPECT_EQ(hex.size(), 32u);
        EXPECT_EQ(Hash128::FromHex(hex), hash) << hex;
    }
    const Hash128 lowOneHighFifteen{0x1ull, 0xfull};
    EXPECT_EQ(lowOneHighFifteen.Hex(), "000000000000000f0000000000000001"); // high, then low
    const std::string good(32, 'a');
    for (const std::string& bad :
         {good.substr(1), good + "a", std::string(32, 'A'), std::string(31, 'a') + "g",
          std::string(31, 'a') + "/", std::string(31, 'a') + ":", std::string(31, 'a') + '\0',
          std::string(31, 'a') + "\xe1", std::string()})
        EXPECT_EQ(Hash128::FromHex(bad), std::nullopt) << bad;
}

// The records are hashed in pieces on as many threads as a run has: the hash must not depend on them,
// and a change in any piece, the last cut short too, must show.
TEST(ContentHash, PiecesHashTheSameOnAnyNumberOfThreads) {
    std::string bytes(2 * kHashedPieceBytes + 3, 'r');
    for (std::size_t i = 0; i < bytes.size(); i += 4099) bytes[i] = static_cast<char>('a' + i % 26);
    const Hash128 alone = HashOfPieces(bytes, 1);
    for (const std::size_t threads : {2u, 3u, 8u}) EXPECT_EQ(HashOfPieces(bytes, threads), alone) << threads;
    for (const std::size_t changed : {std::size_t{0}, kHashedPieceBytes, bytes.size() - 1}) {
        std::string other = bytes;
        other[changed] ^= 1;
        EXPECT_NE(HashOfPieces(other, 4), alone) << changed;
    }
    EXPECT_NE(HashOfPieces(std::string_view(bytes).substr(0, bytes.size() - 1), 4), alone);
    EXPECT_EQ(HashOfPieces("", 4), HashOfPieces("", 1));
}

} // namespace
} // namespace veldra::testing
