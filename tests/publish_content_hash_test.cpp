// The hashes of what was published, as the record writes and reads them.
#include <optional>
#include <string>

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

} // namespace
} // namespace veldra::testing
