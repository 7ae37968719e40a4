/*
 * Computes MD5 digests incrementally. Init sets the starting state. Update buffers input in block_
 * and runs Transform on each full 64-byte block. Final feeds the padding and the 64-bit bit count
 * through Update, then writes the state into digest in little-endian order. Compute chains the
 * three for one buffer; the digest can then be printed as hex, loaded back from hex, XORed with 16
 * other bytes or compared.
 */
#include "services/md5.h"

#include "services/hex_text.h"

#include <cstring>

namespace {

inline uint32_t rotl(uint32_t x, int n)
{
    // kShift only holds values from 4 to 23, so neither shift here reaches 32.
    return (x << n) | (x >> (32 - n));
}

// Per-step shift amounts and sine constants of the four rounds.
const int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                        5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                        4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                        6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
const uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

} // namespace

CMD5::CMD5()
{
    // Zeroed so that ToHexString before any Final gives 32 zeros rather than indeterminate bytes.
    std::memset(digest, 0, sizeof digest);
    Init();
}

void CMD5::Init()
{
    // Resetting bitCount_ also empties the partial block, since Update derives the number of
    // buffered bytes from it.
    bitCount_ = 0;
    state_[0] = 0x67452301;
    state_[1] = 0xefcdab89;
    state_[2] = 0x98badcfe;
    state_[3] = 0x10325476;
    std::memset(block_, 0, sizeof block_);
}

void CMD5::Transform(const uint8_t block[64])
{
    uint32_t x[16];
    // Words are read little-endian: bytes 01 02 03 04 give 0x04030201.
    for (int i = 0; i < 16; i++)
        x[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 | uint32_t(block[4 * i + 2]) << 16 |
               uint32_t(block[4 * i + 3]) << 24;
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    for (int i = 0; i < 64; i++) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        uint32_t next = b + rotl(a + f + kSine[i] + x[g], kShift[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
}

void CMD5::Update(const void *data, size_t length)
{
    const uint8_t *p = static_cast<const uint8_t *>(data);
    // The bytes already waiting in block_, taken from the count before this call's length is
    // added; 70 bytes seen so far leave 6.
    size_t used = static_cast<size_t>((bitCount_ / 8) % 64);
    bitCount_ += static_cast<uint64_t>(length) * 8;
    if (used) {
        size_t take = length < 64 - used ? length : 64 - used;
        std::memcpy(block_ + used, p, take);
        p += take;
        length -= take;
        // Too little to complete the block: the bytes stay buffered until a later Update or Final.
        if (used + take < 64)
            return;
        Transform(block_);
    }
    for (; length >= 64; p += 64, length -= 64)
        Transform(p);
    if (length)
        std::memcpy(block_, p, length);
}

void CMD5::Final()
{
    // The bit count is captured before padding, because the Update calls below add their own
    // lengths to bitCount_.
    uint8_t length_bytes[8];
    for (int i = 0; i < 8; i++)
        length_bytes[i] = static_cast<uint8_t>(bitCount_ >> (8 * i));
    static const uint8_t pad[64] = {0x80};
    size_t used = static_cast<size_t>((bitCount_ / 8) % 64);
    // Pads to 56 bytes past a block boundary, leaving room for the 8 length bytes: after 3 bytes,
    // 53 pad bytes follow (one block in all); after 60 bytes, 60 follow (two blocks).
    Update(pad, used < 56 ? 56 - used : 120 - used);
    Update(length_bytes, 8);
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 4; k++)
            digest[4 * i + k] = static_cast<uint8_t>(state_[i] >> (8 * k));
}

void CMD5::Compute(const void *data, size_t length)
{
    // Calling Init first lets one object be reused for several buffers.
    Init();
    Update(data, length);
    Final();
}

SStringA CMD5::ToHexString() const
{
    SStringA out;
    for (uint8_t b : digest)
        out.AppendFormat("%02x", b);
    return out;
}

void CMD5::FromHexString(const char *text)
{
    std::memset(digest, 0, sizeof digest);
    size_t len = text ? std::strlen(text) : 0;
    // Reads at most 32 characters; a text of odd length gives its last byte from a single digit,
    // and a null text leaves all zeros.
    for (size_t i = 0; i < 16 && 2 * i < len; i++) {
        char pair[3] = {text[2 * i], 2 * i + 1 < len ? text[2 * i + 1] : '\0', '\0'};
        digest[i] = static_cast<uint8_t>(HexStringToInt(pair));
    }
}

void CMD5::Xor(const uint8_t other[16])
{
    for (int i = 0; i < 16; i++)
        digest[i] ^= other[i];
}

bool CMD5::Equals(const CMD5 &other) const
{
    return std::memcmp(digest, other.digest, sizeof digest) == 0;
}
