// OpenPGP packet headers and body tests. Offsets and lengths are 64-bit: a 4-byte
// length near the end of a buffer can't wrap an offset.
#include "file_recovery/formats/format_read.h"
#include "file_recovery/formats/pgp.h"

bool pgp_old_packet_length(const uint8_t *data, uint64_t size, uint32_t *header_length, bool *indeterminate,
                           uint64_t *length)
{
    if (size < 1)
        return false;
    *indeterminate = false;
    switch (data[0] & 0x03) {
    case 0:
        if (size < 2)
            return false;
        *length = data[1];
        *header_length = 2;
        return true;
    case 1:
        if (size < 3)
            return false;
        *length = load_be16(data + 1);
        *header_length = 3;
        return true;
    case 2:
        if (size < 5)
            return false;
        *length = load_be32(data + 1);
        *header_length = 5;
        return true;
    default:
        *length = 0;
        *header_length = 1;
        *indeterminate = true;
        return true;
    }
}

bool pgp_new_packet_length(const uint8_t *data, uint64_t size, uint32_t *header_length, bool *partial,
                           uint64_t *length)
{
    if (size < 1)
        return false;
    *partial = false;
    const uint8_t first = data[0];
    if (first < 192) {
        *length = first;
        *header_length = 1;
    } else if (first < 224) {
        if (size < 2)
            return false;
        *length = (uint64_t{first} - 192) * 256 + data[1] + 192;
        *header_length = 2;
    } else if (first == 255) {
        if (size < 5)
            return false;
        *length = load_be32(data + 1);
        *header_length = 5;
    } else {
        *length = uint64_t{1} << (first & 0x1F);
        *header_length = 1;
        *partial = true;
    }
    return true;
}

bool pgp_source_t::byte(uint64_t off, uint8_t *v) const
{
    if (f == nullptr)
        return read_u8(buffer, size, off, v);
    return off < size && file_read_at(f, off, v, 1) == 1;
}

bool pgp_source_t::be16(uint64_t off, uint16_t *v) const
{
    uint8_t hi = 0, lo = 0;
    if (!byte(off, &hi) || !byte(off + 1, &lo))
        return false;
    *v = static_cast<uint16_t>(hi << 8 | lo);
    return true;
}

static bool pgp_public_key_algorithm(uint8_t a)
{
    return a == 1 || a == 2 || a == 3 || a == 16 || a == 17 || a == 20;
}

static bool pgp_cipher(uint8_t c)
{
    return (c >= 1 && c <= 4) || (c >= 7 && c <= 10);
}

static bool pgp_string_to_key(uint8_t s)
{
    return s == 0 || s == 1 || s == 3;
}

// Bytes of the MPI at off: 0 when its bit count is above 16384.
static bool pgp_mpi_bytes(const pgp_source_t *src, uint64_t off, uint64_t *bytes)
{
    uint16_t bits = 0;
    if (!src->be16(off, &bits))
        return false;
    *bytes = bits > 16384 ? 0 : (uint64_t{bits} + 7) / 8;
    return true;
}

static bool pgp_tag_before(const uint8_t *tags, uint32_t count, uint8_t a, uint8_t b)
{
    for (uint32_t i = 0; i < count; i++)
        if (tags[i] == a || tags[i] == b)
            return true;
    return false;
}

// Reads the bytes at the given offsets from q; false when one isn't there.
#define PGP_BYTE(off, var)                                                                                     \
    uint8_t var = 0;                                                                                           \
    if (!src->byte(q + (off), &var))                                                                           \
        return PGP_BODY_UNSEEN;

static pgp_test_t pgp_session_key_test(const pgp_source_t *src, uint64_t q, uint64_t b)
{
    PGP_BYTE(0, version);
    PGP_BYTE(9, algorithm);
    if (version != 3 || !pgp_public_key_algorithm(algorithm))
        return PGP_BODY_BAD;
    uint64_t n = 0;
    if (!pgp_mpi_bytes(src, q + 10, &n))
        return PGP_BODY_UNSEEN;
    if (n == 0 || b < n + 12)
        return PGP_BODY_BAD;
    if (algorithm == 16 || algorithm == 20) {
        uint64_t m = 0;
        // Only tested when it is there to read.
        if (pgp_mpi_bytes(src, q + n + 12, &m) && (m == 0 || b < n + m + 14))
            return PGP_BODY_BAD;
    }
    return PGP_BODY_OK;
}

pgp_test_t pgp_body_test(const pgp_source_t *src, uint8_t tag, uint64_t q, uint64_t b, const uint8_t *tags,
                         uint32_t count)
{
    switch (tag) {
    case 1:
        return pgp_session_key_test(src, q, b);
    case 2: {
        PGP_BYTE(0, version);
        if (version == 3) {
            PGP_BYTE(1, hashed);
            PGP_BYTE(15, algorithm);
            return hashed == 5 && pgp_public_key_algorithm(algorithm) ? PGP_BODY_OK : PGP_BODY_BAD;
        }
        if (version == 4) {
            PGP_BYTE(2, algorithm);
            return pgp_public_key_algorithm(algorithm) ? PGP_BODY_OK : PGP_BODY_BAD;
        }
        return PGP_BODY_BAD;
    }
    case 3: {
        PGP_BYTE(0, version);
        PGP_BYTE(1, cipher);
        PGP_BYTE(2, s2k);
        return version == 4 && pgp_cipher(cipher) && pgp_string_to_key(s2k) ? PGP_BODY_OK : PGP_BODY_BAD;
    }
    case 4: {
        PGP_BYTE(0, version);
        PGP_BYTE(1, kind);
        return version == 3 && pgp_cipher(kind) ? PGP_BODY_OK : PGP_BODY_BAD;
    }
    case 5:
    case 6:
    case 7:
    case 14: {
        PGP_BYTE(0, version);
        if (version == 2 || version == 3) {
            PGP_BYTE(7, algorithm);
            return pgp_public_key_algorithm(algorithm) ? PGP_BODY_OK : PGP_BODY_BAD;
        }
        if (version == 4) {
            PGP_BYTE(5, algorithm);
            return pgp_public_key_algorithm(algorithm) ? PGP_BODY_OK : PGP_BODY_BAD;
        }
        return PGP_BODY_BAD;
    }
    case 9:
        // Encrypted data needs a session key before it.
        return count != 0 && pgp_tag_before(tags, count, 1, 3) ? PGP_BODY_OK : PGP_BODY_BAD;
    case 10:
        return count == 0 ? PGP_BODY_OK : PGP_BODY_BAD;
    case 18: {
        PGP_BYTE(0, version);
        return version == 1 && count != 0 && pgp_tag_before(tags, count, 1, 3) ? PGP_BODY_OK : PGP_BODY_BAD;
    }
    default:
        return PGP_BODY_OK;
    }
}
#undef PGP_BYTE
