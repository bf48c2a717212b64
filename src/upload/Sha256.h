// SHA-256 (FIPS 180-4): host key fingerprints, and the payload hash of an S3 request.
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

namespace veldra::upload {

class Sha256 {
public:
    using Digest = std::array<std::uint8_t, 32>;
    void Update(std::string_view bytes);
    Digest Finish(); // once

private:
    void Block(const std::uint8_t* block);
    std::uint32_t state_[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                               0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::uint8_t pending_[64] = {};
    std::size_t pendingSize_ = 0;
    std::uint64_t size_ = 0;
};

Sha256::Digest Sha256Of(std::string_view bytes);
// The hash of what the stream holds from where it stands to its end (the caller checks it for bad()).
Sha256::Digest Sha256Of(std::istream& in);
std::string HexOf(const Sha256::Digest& digest); // lower case

} // namespace veldra::upload
