#pragma once
// The MD5 message digest (RFC 1321), used for the machine identifier and the
// signature of the start-up request.
#include "platform/kit/sstring.h"

#include <cstddef>
#include <cstdint>

class CMD5 {
public:
    CMD5();

    void Init();
    void Update(const void *data, size_t length);
    void Final(); // pads, and writes the digest
    void Transform(const uint8_t block[64]);
    // Init, Update and Final over one buffer; the digest is kept.
    void Compute(const void *data, size_t length);

    // The digest as 32 lower-case hexadecimal digits.
    SStringA ToHexString() const;
    // 16 bytes of two hexadecimal digits each (0-9, a-f; a byte ends at the first
    // other character); an empty text gives zeros.
    void FromHexString(const char *text);
    void Xor(const uint8_t other[16]);
    bool Equals(const CMD5 &other) const;

    uint8_t digest[16];

private:
    uint64_t bitCount_;
    uint32_t state_[4];
    uint8_t block_[64];
};
