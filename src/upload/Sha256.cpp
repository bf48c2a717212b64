// SHA-256 over bytes given in pieces.
#include "upload/Sha256.h"

#include <algorithm>
#include <cstring>

namespace veldra::upload {

namespace {

// Hashes input of any length in 64-byte blocks with a fixed amount of memory. Update feeds whole
// blocks to Block, which folds them into state_, and keeps the remainder in pending_ for the next
// call. Finish pads that remainder through Update itself and reads the digest out of state_, so it
// comes last and once per object. The Sha256Of overloads run this sequence for a string or a
// stream.
constexpr std::uint32_t kRounds[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must lie between 1 and 31: with 0 the left shift would be by 32, which is undefined for a
// 32-bit value.
constexpr std::uint32_t Rotate(std::uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

} // namespace

void Sha256::Block(const std::uint8_t* block) {
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = (std::uint32_t{block[i * 4]} << 24) | (std::uint32_t{block[i * 4 + 1]} << 16) |
               (std::uint32_t{block[i * 4 + 2]} << 8) | block[i * 4 + 3];
    // Each new word needs only earlier ones: w[16] is made from w[0], w[1], w[9] and w[14].
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    std::uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t t1 =
            h + (Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25)) + ((e & f) ^ (~e & g)) + kRounds[i] + w[i];
        const std::uint32_t t2 =
            (Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // The order matters: each variable takes its neighbour's old value before that neighbour
        // is overwritten, so e must use d before d becomes c.
        h = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
    }
    state_[0] += a, state_[1] += b, state_[2] += c, state_[3] += d;
    state_[4] += e, state_[5] += f, state_[6] += g, state_[7] += h;
}

void Sha256::Update(std::string_view bytes) {
    const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::size_t left = bytes.size();
    size_ += left;
    if (pendingSize_ > 0) {
        const std::size_t taken = std::min(left, sizeof pending_ - pendingSize_);
        std::memcpy(pending_ + pendingSize_, in, taken);
        pendingSize_ += taken, in += taken, left -= taken;
        // A piece too short to fill the block ends here; going on would copy over the start of
        // pending_ and lose the bytes held.
        if (pendingSize_ < sizeof pending_) return;
        Block(pending_);
        pendingSize_ = 0;
    }
    for (; left >= 64; in += 64, left -= 64) Block(in);
    std::memcpy(pending_, in, left);
    pendingSize_ = left;
}

Sha256::Digest Sha256::Finish() {
    // Taken before the padding goes through Update, which adds to size_ as well.
    const std::uint64_t bits = size_ * 8;
    std::uint8_t tail[72] = {0x80};
    // Leaves 8 bytes of the last block for the length. With 3 bytes pending, 53 of padding and 8
    // of length make 64; with 56 pending the length no longer fits, so 64 + 8 fill a second block
    // and all 72 bytes of tail.
    const std::size_t padding = (pendingSize_ < 56 ? 56 : 120) - pendingSize_;
    for (int i = 0; i < 8; ++i) tail[padding + i] = static_cast<std::uint8_t>(bits >> (56 - i * 8));
    Update(std::string_view(reinterpret_cast<const char*>(tail), padding + 8));
    Digest digest{};
    // Highest byte of each word first: digest[5] is state_[1] >> 16.
    for (int i = 0; i < 32; ++i) digest[i] = static_cast<std::uint8_t>(state_[i / 4] >> (24 - (i % 4) * 8));
    return digest;
}

Sha256::Digest Sha256Of(std::string_view bytes) {
    Sha256 hash;
    hash.Update(bytes);
    return hash.Finish();
}

Sha256::Digest Sha256Of(std::istream& in) {
    Sha256 hash;
    char buffer[1 << 16];
    // The last read usually falls short and fails the stream, yet gcount() still tells of bytes to
    // hash.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        hash.Update(std::string_view(buffer, static_cast<std::size_t>(in.gcount())));
    return hash.Finish();
}

std::string HexOf(const Sha256::Digest& digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : digest) text += {kHex[byte >> 4], kHex[byte & 15]};
    return text;
}

} // namespace veldra::upload
