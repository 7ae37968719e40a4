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

bool pgp_header(const uint8_t *p, uint64_t avail, bool continuation, pgp_header_t *h)
{
    h->tag = 0;
    h->indeterminate = false;
    h->partial = false;
    if (continuation)
        return pgp_new_packet_length(p, avail, &h->header_length, &h->partial, &h->length);
    if (avail < 1 || (p[0] & 0x80) == 0)
        return false;
    if ((p[0] & 0x40) != 0) {
        h->tag = p[0] & 0x3F;
        if (!pgp_new_packet_length(p + 1, avail - 1, &h->header_length, &h->partial, &h->length))
            return false;
        h->header_length += 1;
        return true;
    }
    h->tag = (p[0] >> 2) & 0x0F;
    return pgp_old_packet_length(p, avail, &h->header_length, &h->indeterminate, &h->length);
}

bool pgp_source_t::byte(uint64_t off, uint8_t *v) const
{
    if (f == nullptr)
        return off >= first && read_u8(buffer, size, off - first, v);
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

// Every public-key algorithm OpenPGP defines: RSA (1-3), Elgamal (16, and 20 of old
// keys), DSA (17), ECDH (18), ECDSA (19), EdDSA (22, the default now) and the native
// X25519, X448, Ed25519 and Ed448 (25-28).
static bool pgp_public_key_algorithm(uint8_t a)
{
    return (a >= 1 && a <= 3) || (a >= 16 && a <= 20) || a == 22 || (a >= 25 && a <= 28);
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
    // X25519 and X448 give an ephemeral key of 32 or 56 bytes, the wrapped key's length
    // and the wrapped key (an AES key wrap: at least 16 bytes), no MPI.
    if (algorithm == 25 || algorithm == 26) {
        const uint64_t ephemeral = algorithm == 25 ? 32 : 56;
        PGP_BYTE(10 + ephemeral, wrapped);
        return wrapped >= 16 && b == 11 + ephemeral + wrapped ? PGP_BODY_OK : PGP_BODY_BAD;
    }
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

pgp_test_t pgp_body_test(const pgp_source_t *src, uint8_t tag, uint64_t q, uint64_t b, pgp_before_t before)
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
        return before.session_key ? PGP_BODY_OK : PGP_BODY_BAD;
    case 10:
        return before.count == 0 ? PGP_BODY_OK : PGP_BODY_BAD;
    case 18: {
        PGP_BYTE(0, version);
        return version == 1 && before.session_key ? PGP_BODY_OK : PGP_BODY_BAD;
    }
    default:
        return PGP_BODY_OK;
    }
}

// Tests for the packets the list above lets through untested, for the walk to the
// file's end: there bytes after the file's end must not pass as packets.
pgp_test_t pgp_packet_test(const pgp_source_t *src, uint8_t tag, uint64_t q, uint64_t b, pgp_before_t before)
{
    switch (tag) {
    case 8: {
        PGP_BYTE(0, algorithm);
        return algorithm <= 3 ? PGP_BODY_OK : PGP_BODY_BAD;
    }
    case 11: {
        // Literal data: format letter, name length, name, 4-byte date.
        PGP_BYTE(0, format);
        PGP_BYTE(1, name_length);
        const bool letter = format == 'b' || format == 't' || format == 'u' || format == 'l' || format == '1' ||
                            format == 'm';
        return letter && b >= 6u + name_length ? PGP_BODY_OK : PGP_BODY_BAD;
    }
    case 12:
        return b == 1 || b == 2 ? PGP_BODY_OK : PGP_BODY_BAD;
    case 13: {
        // A user id is text: no control bytes in its first 64.
        if (b == 0)
            return PGP_BODY_BAD;
        for (uint64_t i = 0; i < b && i < 64; i++) {
            PGP_BYTE(i, c);
            if (c < 0x20 || c == 0x7F)
                return PGP_BODY_BAD;
        }
        return PGP_BODY_OK;
    }
    case 17: {
        // A user attribute: its first subpacket holds an image (type 1) and fits.
        PGP_BYTE(0, first);
        uint8_t head[5] = {first, 0, 0, 0, 0};
        const uint32_t n = first < 192 ? 1 : first < 255 ? 2 : 5;
        for (uint32_t i = 1; i < n; i++) {
            PGP_BYTE(i, v);
            head[i] = v;
        }
        uint32_t header_length = 0;
        bool partial = false;
        uint64_t length = 0;
        if (!pgp_new_packet_length(head, n, &header_length, &partial, &length) || partial)
            return PGP_BODY_BAD;
        PGP_BYTE(header_length, type);
        return type == 1 && length >= 1 && header_length + length <= b ? PGP_BODY_OK : PGP_BODY_BAD;
    }
    case 19:
        return b == 20 ? PGP_BODY_OK : PGP_BODY_BAD;
    case 60:
    case 61:
    case 62:
    case 63:
        return PGP_BODY_OK; // private tags: nothing to test
    default:
        if (tag == 0 || tag == 15 || tag == 16 || tag > 18)
            return PGP_BODY_BAD;
        return pgp_body_test(src, tag, q, b, before);
    }
}

// The count of MPIs that end a signature of the algorithm; 0 for one whose signature
// is no MPI or that signs nothing.
static uint32_t pgp_signature_mpis(uint8_t algorithm)
{
    switch (algorithm) {
    case 1:
    case 3:
        return 1;
    case 16:
    case 17:
    case 19:
    case 20:
    case 22:
        return 2;
    default:
        return 0;
    }
}

// Bytes of the native signature of Ed25519 (27) and Ed448 (28), which is no MPI; 0 for
// the other algorithms.
static uint64_t pgp_signature_native(uint8_t algorithm)
{
    return algorithm == 27 ? 64 : algorithm == 28 ? 114 : 0;
}

static bool pgp_hash_algorithm(uint8_t h)
{
    return (h >= 1 && h <= 3) || (h >= 8 && h <= 11);
}

// A signature read to its end: version 3 or 4 fields, the subpacket areas inside the
// body, and the algorithm's MPIs ending exactly where the body does.
bool pgp_signature_whole(const pgp_source_t *src, uint64_t q, uint64_t b)
{
    uint8_t version = 0, algorithm = 0, hash = 0;
    uint64_t at = 0;
    if (!src->byte(q, &version))
        return false;
    if (version == 4) {
        uint16_t hashed = 0, unhashed = 0;
        if (!src->byte(q + 2, &algorithm) || !src->byte(q + 3, &hash) || !src->be16(q + 4, &hashed))
            return false;
        if (uint64_t{hashed} + 8 > b || !src->be16(q + 6 + hashed, &unhashed))
            return false;
        at = uint64_t{8} + hashed + unhashed + 2; // past the areas and the hash's first 16 bits
    } else if (version == 3) {
        uint8_t hashed_length = 0;
        if (!src->byte(q + 1, &hashed_length) || hashed_length != 5 || !src->byte(q + 15, &algorithm) ||
            !src->byte(q + 16, &hash))
            return false;
        at = 19;
    } else {
        return false;
    }
    if (!pgp_hash_algorithm(hash))
        return false;
    if (pgp_signature_native(algorithm) != 0)
        return at + pgp_signature_native(algorithm) == b;
    const uint32_t mpis = pgp_signature_mpis(algorithm);
    if (mpis == 0)
        return false;
    for (uint32_t k = 0; k < mpis; k++) {
        uint16_t bits = 0;
        if (at + 2 > b || !src->be16(q + at, &bits) || bits == 0 || bits > 16384)
            return false;
        at += 2 + (uint64_t{bits} + 7) / 8;
    }
    return at == b;
}

// Bits of a deflate stream, from the least significant end of each byte.
struct pgp_bits_t {
    const uint8_t *data;
    uint32_t size, at;
    uint32_t take(uint32_t n)
    {
        uint32_t v = 0;
        for (uint32_t i = 0; i < n && at / 8 < size; i++, at++)
            v |= uint32_t{(data[at / 8] >> (at % 8)) & 1u} << i;
        return v;
    }
    // Huffman codes come most significant bit first.
    uint32_t code(uint32_t v, uint32_t n)
    {
        for (uint32_t i = 0; i < n; i++)
            v = v << 1 | take(1);
        return v;
    }
};

// The next symbol of a fixed-code block when it is a literal byte; -1 otherwise.
static int pgp_fixed_literal(pgp_bits_t *in)
{
    uint32_t c = in->code(0, 7);
    if (c <= 0x17)
        return -1; // end of block or a length
    c = in->code(c, 1);
    if (c >= 0x30 && c <= 0xBF)
        return static_cast<int>(c - 0x30);
    if (c >= 0xC0 && c <= 0xC7)
        return -1;
    c = in->code(c, 1);
    return c >= 0x190 && c <= 0x1FF ? static_cast<int>(144 + c - 0x190) : -1;
}

static bool pgp_literal_format(int f)
{
    return f == 'b' || f == 't' || f == 'u' || f == 'm' || f == 'l' || f == '1';
}

// The first bytes of a fixed-code block as a message's compressed data begins: a
// one-pass signature (version 3, 13 bytes long) or literal data with its format.
static bool pgp_fixed_block_head(pgp_bits_t *in)
{
    int b[6];
    for (int &v : b)
        v = pgp_fixed_literal(in);
    if (b[0] == 0x90 || b[0] == 0xC4)
        return b[1] == 0x0D && b[2] == 0x03;
    switch (b[0]) {
    case 0xAC:
        return pgp_literal_format(b[2]);
    case 0xAD:
        return pgp_literal_format(b[3]);
    case 0xAF:
        return pgp_literal_format(b[1]);
    case 0xCB:
        if (b[1] < 0)
            return false;
        return pgp_literal_format(b[1] < 192 || (b[1] >= 224 && b[1] < 255) ? b[2] : b[1] < 224 ? b[3] : b[5]);
    default:
        return false;
    }
}

// A deflate stream's first block header that can be real: a stored block's length
// and its complement; a fixed-code block whose first bytes begin a message; a dynamic
// block's counts in range and its code-length code filling the code space.
static bool pgp_deflate_head(const uint8_t *h, uint32_t size)
{
    pgp_bits_t in = {h, size, 0};
    in.take(1);
    const uint32_t type = in.take(2);
    if (type == 0) // stored: LEN and NLEN from the next whole byte
        return size >= 5 && (h[1] | h[2] << 8) == (~(h[3] | h[4] << 8) & 0xFFFF);
    if (type == 1)
        return pgp_fixed_block_head(&in);
    if (type != 2)
        return false;
    const uint32_t literals = in.take(5), distances = in.take(5), lengths = in.take(4) + 4;
    if (literals > 29 || distances > 29)
        return false;
    uint32_t space = 0;
    for (uint32_t i = 0; i < lengths; i++) {
        const uint32_t n = in.take(3);
        if (n != 0)
            space += 1u << (7 - n);
    }
    return space == 1u << 7;
}

// The first bits of a compressed packet's stream: raw deflate, deflate behind a zlib
// header, or a bzip2 stream's magic and first block.
bool pgp_compressed_head(const pgp_source_t *src, uint64_t q, uint64_t b)
{
    uint8_t algorithm = 0;
    uint8_t h[16] = {};
    if (b < 1 + sizeof(h) || !src->byte(q, &algorithm))
        return false;
    for (uint32_t i = 0; i < sizeof(h); i++)
        if (!src->byte(q + 1 + i, &h[i]))
            return false;
    switch (algorithm) {
    case 1:
        return pgp_deflate_head(h, sizeof(h));
    case 2:
        return (h[0] & 0x0F) == 8 && (h[0] >> 4) <= 7 && (h[0] * 256u + h[1]) % 31 == 0 && (h[1] & 0x20) == 0 &&
               pgp_deflate_head(h + 2, sizeof(h) - 2);
    case 3:
        return h[0] == 'B' && h[1] == 'Z' && h[2] == 'h' && h[3] >= '1' && h[3] <= '9' && h[4] == 0x31 &&
               h[5] == 0x41 && h[6] == 0x59 && h[7] == 0x26 && h[8] == 0x53 && h[9] == 0x59;
    default:
        return false;
    }
}

#undef PGP_BYTE
