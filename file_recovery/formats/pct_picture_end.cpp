// Where a version 2 Macintosh picture ends: its opcodes walked on the written copy, from
// the version opcode after the 512-byte lead and the 10-byte picture header, to the
// end-of-picture opcode. The header's size field can't tell: it holds only 16 bits, and
// some writers put a constant there.
#include "file_recovery/formats/pictures.h"

#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/format_read.h"

#define PCT_FIRST_OPCODE 522u
#define PCT_END_OF_PICTURE 0x00FFu
// A pixel map as the picture stores it (rowBytes to pmReserved, no base address).
#define PCT_PIXMAP 46u

namespace {

// The written copy read through a small buffer: a picture's rows are read one count at
// a time.
struct pct_reader_t {
    FILE *f;
    uint64_t size;
    uint8_t buf[4096];
    uint64_t buf_at;
    uint64_t buf_length;

    // The n bytes at off (n at most 16), or null when they lie past the written bytes.
    const uint8_t *at(uint64_t off, uint64_t n)
    {
        if (!in_bounds(size, off, n))
            return nullptr;
        if (off < buf_at || off + n > buf_at + buf_length) {
            const int64_t got = file_read_at(f, off, buf, sizeof(buf));
            buf_at = off;
            buf_length = got > 0 ? static_cast<uint64_t>(got) : 0;
            if (n > buf_length)
                return nullptr;
        }
        return buf + (off - buf_at);
    }
    // Big-endian fields of 1, 2 or 4 bytes at off.
    bool field(uint64_t off, uint32_t width, uint64_t *v)
    {
        const uint8_t *p = at(off, width);
        if (p == nullptr)
            return false;
        *v = width == 1 ? *p : width == 2 ? load_be16(p) : load_be32(p);
        return true;
    }
    bool be16(uint64_t off, uint64_t *v) { return field(off, 2, v); }
    bool be32(uint64_t off, uint64_t *v) { return field(off, 4, v); }
    bool byte(uint64_t off, uint64_t *v) { return field(off, 1, v); }
};

// Length of an opcode's data whose size the opcode alone gives; false for the others.
bool pct_fixed_length(uint32_t op, uint64_t *n)
{
    static const uint8_t low[0x24] = {
        0, 0, 8, 2, 1, 2, 4, 4, 2, 8, 8, 4, 4, 2, 4, 4, // 0x00-0x0F (0x01: a region)
        8, 2, 0, 0, 0, 2, 2, 0, 0, 0, 6, 6, 0, 6, 0, 6, // 0x10-0x1F (0x12-0x14: patterns)
        8, 4, 6, 2,                                     // 0x20-0x23
    };
    if (op < 0x24 && op != 0x01 && (op < 0x12 || op > 0x14)) {
        *n = low[op];
        return true;
    }
    if (op >= 0x30 && op <= 0x6F) {
        // Rectangles, rounded rectangles, ovals, arcs, then the same shapes again.
        static const uint8_t shape[] = {8, 0, 8, 0, 8, 0, 12, 4};
        *n = shape[(op - 0x30) >> 3];
        return true;
    }
    if ((op >= 0x78 && op <= 0x7F) || (op >= 0x88 && op <= 0x8F) || (op >= 0xB0 && op <= 0xCF) ||
        (op >= 0x8000 && op <= 0x80FF)) {
        *n = 0;
        return true;
    }
    if (op == 0xA0) {
        *n = 2;
        return true;
    }
    if (op >= 0x100 && op <= 0x7FFF) {
        *n = (op >> 8) * 2u;
        return true;
    }
    return false;
}

// A region or polygon: its first word is its length, that word included.
bool pct_sized_shape(pct_reader_t &r, uint64_t at, uint64_t *n)
{
    return r.be16(at, n) && *n >= 2;
}

// The rows of pixel data at *at: unpacked, or each one a byte count (two bytes when
// rows are longer than 250 bytes) and the packed bytes.
bool pct_rows(pct_reader_t &r, uint64_t *at, uint64_t rows, uint64_t row_bytes, bool unpacked)
{
    if (unpacked)
        return cursor_advance(at, rows * row_bytes) && *at <= r.size;
    for (uint64_t k = 0; k < rows; k++) {
        uint64_t count = 0;
        if (row_bytes > 250 ? !r.be16(*at, &count) : !r.byte(*at, &count))
            return false;
        *at += row_bytes > 250 ? 2 : 1;
        if (!cursor_advance(at, count) || *at > r.size)
            return false;
    }
    return true;
}

// The pixel map or bit map of the bits opcodes (0x90, 0x91, 0x98, 0x99, 0x9A, 0x9B):
// map, colour table, rectangles, mode, the mask region, then the pixel data.
bool pct_bits(pct_reader_t &r, uint32_t op, uint64_t *at)
{
    const bool direct = op == 0x9A || op == 0x9B;
    if (direct)
        *at += 4; // base address
    uint64_t row_bytes = 0, top = 0, left = 0, bottom = 0, right = 0, pack_type = 0;
    if (!r.be16(*at, &row_bytes) || !r.be16(*at + 2, &top) || !r.be16(*at + 4, &left) ||
        !r.be16(*at + 6, &bottom) || !r.be16(*at + 8, &right))
        return false;
    const uint64_t rows = static_cast<uint16_t>(bottom - top), width = static_cast<uint16_t>(right - left);
    if (static_cast<int16_t>(bottom) < static_cast<int16_t>(top) ||
        static_cast<int16_t>(right) < static_cast<int16_t>(left))
        return false;
    if (direct || (row_bytes & 0x8000) != 0) {
        if (!r.be16(*at + 12, &pack_type))
            return false;
        *at += PCT_PIXMAP;
        if (!direct) {
            uint64_t entries = 0;
            if (!r.be16(*at + 6, &entries))
                return false;
            *at += 8 + (entries + 1) * 8;
        }
    } else {
        *at += 10;
    }
    *at += 18; // source and destination rectangles, transfer mode
    if (op == 0x91 || op == 0x99 || op == 0x9B) {
        uint64_t region = 0;
        if (!pct_sized_shape(r, *at, &region))
            return false;
        *at += region;
    }
    row_bytes &= 0x3FFF;
    if (pack_type == 2) // 32-bit pixels stored as their three colour bytes
        return pct_rows(r, at, rows, width * 3, true);
    return pct_rows(r, at, rows, row_bytes, op == 0x90 || op == 0x91 || row_bytes < 8 || pack_type == 1);
}

// A pattern of the pixel-pattern opcodes (0x12-0x14).
bool pct_pattern(pct_reader_t &r, uint64_t *at)
{
    uint64_t type = 0;
    if (!r.be16(*at, &type))
        return false;
    *at += 10; // type and the one-bit pattern
    if (type == 2) {
        *at += 6; // the colour it dithers
        return true;
    }
    uint64_t row_bytes = 0, top = 0, bottom = 0, pack_type = 0, entries = 0;
    if (!r.be16(*at, &row_bytes) || !r.be16(*at + 2, &top) || !r.be16(*at + 6, &bottom) ||
        !r.be16(*at + 12, &pack_type) || static_cast<int16_t>(bottom) < static_cast<int16_t>(top))
        return false;
    *at += PCT_PIXMAP;
    if (!r.be16(*at + 6, &entries))
        return false;
    *at += 8 + (entries + 1) * 8;
    row_bytes &= 0x3FFF;
    return pct_rows(r, at, static_cast<uint16_t>(bottom - top), row_bytes, row_bytes < 8 || pack_type == 1);
}

// The data of one opcode at at: *at moves past it. False when it can't be read.
bool pct_opcode_data(pct_reader_t &r, uint32_t op, uint64_t *at)
{
    uint64_t n = 0, v = 0;
    if (pct_fixed_length(op, &n))
        return cursor_advance(at, n);
    if (op == 0x01 || (op >= 0x70 && op <= 0x77) || (op >= 0x80 && op <= 0x87)) {
        if (!pct_sized_shape(r, *at, &n))
            return false;
        return cursor_advance(at, n);
    }
    if (op >= 0x12 && op <= 0x14)
        return pct_pattern(r, at);
    if (op == 0x90 || op == 0x91 || (op >= 0x98 && op <= 0x9B))
        return pct_bits(r, op, at);
    // Texts: a point or offsets, a count byte, the characters.
    if (op >= 0x28 && op <= 0x2B) {
        static const uint8_t lead[] = {4, 1, 1, 2};
        const uint64_t count_at = *at + lead[op - 0x28];
        if (!r.byte(count_at, &v))
            return false;
        *at = count_at + 1 + v;
        return true;
    }
    if (op == 0xA1) { // long comment: kind, length, data
        if (!r.be16(*at + 2, &v))
            return false;
        *at += 4 + v;
        return true;
    }
    // Reserved opcodes that carry their data's length: a word below 0xD0, else 32 bits.
    if ((op >= 0x24 && op <= 0x2F) || (op >= 0x92 && op <= 0x97) || (op >= 0x9C && op <= 0x9F) ||
        (op >= 0xA2 && op <= 0xAF)) {
        if (!r.be16(*at, &v))
            return false;
        *at += 2 + v;
        return true;
    }
    if ((op >= 0xD0 && op <= 0xFE) || op >= 0x8100) {
        if (!r.be32(*at, &v))
            return false;
        *at += 4;
        return cursor_advance(at, v);
    }
    return false;
}

} // namespace

uint64_t pct_picture_end(FILE *f, uint64_t size)
{
    if (f == nullptr)
        return 0;
    pct_reader_t r{f, size, {}, 0, 0};
    uint64_t at = PCT_FIRST_OPCODE;
    // Every opcode takes at least its two bytes, so the walk ends by the written size.
    for (;;) {
        uint64_t op = 0;
        if (!r.be16(at, &op))
            return 0;
        at += 2;
        if (op == PCT_END_OF_PICTURE)
            return at;
        if (!pct_opcode_data(r, static_cast<uint32_t>(op), &at) || at > size)
            return 0;
        at += at & 1; // the next opcode starts on a word
    }
}
