// Whether a picture's coded data is what its headers promise. The block checks only
// look at markers, which random data passes often enough: data that carries no 0xFF
// byte, ended by an FF D9 found somewhere. A sequential Huffman-coded picture whose
// first scan holds every component is decoded: each block's codes must be in its
// tables and stay within its 64 coefficients, a restart marker of the right number
// must come after every restart interval, and the end-of-image marker right after
// the last MCU. Other pictures (progressive, arithmetic-coded, one scan per
// component, height given later) are held to their markers: restart markers in
// sequence, none where no restart interval is set, scans that code every coefficient of
// every component, and the end-of-image marker.
#include "file_recovery/formats/jpg.h"

#include "file_recovery/formats/format_read.h"

#include <cstring>

namespace {

struct jpg_huffman_t {
    bool present;
    uint8_t symbols[256];
    int32_t maxcode[18]; // largest code of each length, -1 when none
    int32_t valptr[17];
    int32_t mincode[17];
};

struct jpg_component_t {
    uint8_t id;
    uint8_t h;
    uint8_t v;
    uint8_t dc_table;
    uint8_t ac_table;
};

struct jpg_picture_t {
    uint8_t frame;     // start-of-frame marker code, 0 before one
    uint8_t precision;
    uint32_t width;
    uint32_t height;
    uint32_t components;
    jpg_component_t component[4];
    jpg_huffman_t dc[4];
    jpg_huffman_t ac[4];
    uint32_t restart_interval;
};

// Canonical Huffman codes from the counts of each length (the standard's tables).
bool huffman_build(jpg_huffman_t *t, const uint8_t *counts, const uint8_t *symbols, uint32_t total)
{
    memset(t, 0, sizeof(*t));
    memcpy(t->symbols, symbols, total);
    int32_t code = 0;
    int32_t k = 0;
    for (int length = 1; length <= 16; length++) {
        t->valptr[length] = k;
        t->mincode[length] = code;
        code += counts[length - 1];
        k += counts[length - 1];
        t->maxcode[length] = counts[length - 1] != 0 ? code - 1 : -1;
        // More codes of a length than it has room for: no prefix code.
        if (code > (1 << length))
            return false;
        code <<= 1;
    }
    t->maxcode[17] = INT32_MAX;
    t->present = true;
    return true;
}

// Entropy-coded bits: stuffed zero bytes dropped; a marker ends the data.
struct jpg_bits_t {
    const uint8_t *data;
    uint64_t size;
    uint64_t pos; // next byte to take
    uint32_t byte;
    int left; // bits of byte not yet taken
};

bool next_bit(jpg_bits_t *b, uint32_t *bit)
{
    if (b->left == 0) {
        if (b->pos >= b->size)
            return false;
        const uint8_t c = b->data[b->pos];
        if (c == 0xFF) {
            if (b->pos + 1 >= b->size || b->data[b->pos + 1] != 0x00)
                return false;
            b->pos += 2;
        } else {
            b->pos += 1;
        }
        b->byte = c;
        b->left = 8;
    }
    b->left--;
    *bit = (b->byte >> b->left) & 1;
    return true;
}

bool read_bits(jpg_bits_t *b, uint32_t n)
{
    uint32_t bit;
    for (uint32_t i = 0; i < n; i++)
        if (!next_bit(b, &bit))
            return false;
    return true;
}

bool decode(jpg_bits_t *b, const jpg_huffman_t *t, uint8_t *symbol)
{
    int32_t code = 0;
    for (int length = 1; length <= 16; length++) {
        uint32_t bit;
        if (!next_bit(b, &bit))
            return false;
        code = (code << 1) | static_cast<int32_t>(bit);
        if (t->maxcode[length] >= 0 && code <= t->maxcode[length] && code >= t->mincode[length]) {
            const int32_t at = t->valptr[length] + code - t->mincode[length];
            if (at < 0 || at > 255)
                return false;
            *symbol = t->symbols[at];
            return true;
        }
    }
    return false;
}

// One 8x8 block: a DC difference, then AC codes up to the end of block or coefficient 63.
bool decode_block(jpg_bits_t *b, const jpg_huffman_t *dc, const jpg_huffman_t *ac, uint32_t precision)
{
    uint8_t s;
    if (!decode(b, dc, &s) || s > precision + 3 || !read_bits(b, s))
        return false;
    for (uint32_t k = 1; k < 64;) {
        uint8_t rs;
        if (!decode(b, ac, &rs))
            return false;
        const uint32_t run = rs >> 4;
        const uint32_t size = rs & 0x0F;
        if (size == 0) {
            if (run != 15)
                return true; // end of block
            k += 16;
            if (k > 64)
                return false;
            continue;
        }
        k += run;
        if (k > 63 || size > precision + 2 || !read_bits(b, size))
            return false;
        k++;
    }
    return true;
}

// The next marker after the position, over fill bytes: its code, or 0 when the bytes
// there are no marker. *at is its 0xFF.
uint8_t marker_at(const uint8_t *data, uint64_t size, uint64_t *at)
{
    uint64_t p = *at;
    if (p >= size || data[p] != 0xFF)
        return 0;
    while (p + 1 < size && data[p + 1] == 0xFF)
        p++;
    if (p + 1 >= size)
        return 0;
    *at = p;
    return data[p + 1];
}

// Decodes the first scan (every component, sequential Huffman) from its first byte.
// 0 when it ends with the end-of-image marker right after its last MCU, else the
// offset where it goes wrong.
uint64_t decode_scan(const uint8_t *data, uint64_t size, uint64_t start, const jpg_picture_t *p,
                     const jpg_component_t *const *scan, uint32_t count)
{
    uint32_t hmax = 1, vmax = 1;
    for (uint32_t i = 0; i < p->components; i++) {
        hmax = p->component[i].h > hmax ? p->component[i].h : hmax;
        vmax = p->component[i].v > vmax ? p->component[i].v : vmax;
    }
    uint64_t mcus;
    if (count == 1) {
        // One component: its blocks one by one.
        const uint64_t w = (uint64_t{p->width} * scan[0]->h + hmax - 1) / hmax;
        const uint64_t h = (uint64_t{p->height} * scan[0]->v + vmax - 1) / vmax;
        mcus = ((w + 7) / 8) * ((h + 7) / 8);
    } else {
        mcus = ((p->width + 8 * hmax - 1) / (8 * hmax)) * ((p->height + 8 * vmax - 1) / (8 * vmax));
    }
    jpg_bits_t b{data, size, start, 0, 0};
    uint32_t restart = 0;
    for (uint64_t m = 0; m < mcus; m++) {
        if (p->restart_interval != 0 && m != 0 && m % p->restart_interval == 0) {
            b.left = 0;
            uint64_t at = b.pos;
            if (marker_at(data, size, &at) != 0xD0 + restart)
                return at;
            b.pos = at + 2;
            restart = (restart + 1) % 8;
        }
        for (uint32_t c = 0; c < count; c++) {
            const jpg_component_t *k = scan[c];
            const uint32_t blocks = count == 1 ? 1 : uint32_t{k->h} * k->v;
            for (uint32_t n = 0; n < blocks; n++)
                if (!decode_block(&b, &p->dc[k->dc_table], &p->ac[k->ac_table], p->precision))
                    return b.pos != 0 ? b.pos : 1;
        }
    }
    uint64_t at = b.pos;
    return marker_at(data, size, &at) == 0xD9 ? 0 : (at != 0 ? at : 1);
}

// What the scans so far coded of each coefficient of each component: the lowest bit
// position (successive approximation) reached, 0xFF when none coded it.
struct jpg_coverage_t {
    uint8_t low[4][64];
};

// Takes a scan header (its segment from the component count on) into the coverage: a
// first scan (Ah 0) or a refinement codes its coefficients down to bit Al. false when
// it names no component of the frame.
bool scan_covers(const jpg_picture_t *p, const uint8_t *seg, uint64_t seg_size, jpg_coverage_t *coverage)
{
    if (seg_size < 1)
        return false;
    const uint32_t count = seg[0];
    if (count == 0 || seg_size < 1 + 2ull * count + 3)
        return false;
    const uint32_t ss = seg[1 + 2 * count];
    const uint32_t se = seg[2 + 2 * count];
    const uint8_t al = seg[3 + 2 * count] & 0x0F;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t c = 0;
        while (c < p->components && p->component[c].id != seg[1 + 2 * i])
            c++;
        if (c == p->components)
            return false;
        for (uint32_t k = ss; k <= se && k < 64; k++)
            if (coverage->low[c][k] == 0xFF || al < coverage->low[c][k])
                coverage->low[c][k] = al;
    }
    return true;
}

// The markers of every scan from the first scan's header at `at`: restart markers in
// sequence (none without an interval), segments between scans, the end-of-image marker;
// for sequential and progressive frames, every coefficient of every component coded to
// its last bit by the scans before it. 0 or the offset of the fault.
uint64_t check_markers(const uint8_t *data, uint64_t size, uint64_t at, const jpg_picture_t *p)
{
    const bool counts = p->components != 0 && (p->frame == 0xC0 || p->frame == 0xC1 || p->frame == 0xC2 ||
                                                p->frame == 0xC9 || p->frame == 0xCA);
    jpg_coverage_t coverage;
    memset(&coverage, 0xFF, sizeof(coverage));
    uint32_t restart_interval = p->restart_interval;
    uint32_t restart = 0;
    // at is the first scan's marker: read as a segment below.
    uint64_t pos = at;
    bool in_segment = true;
    while (pos < size) {
        uint8_t m;
        if (in_segment) {
            m = 0xDA;
        } else {
            const void *ff = memchr(data + pos, 0xFF, size - pos);
            if (ff == nullptr)
                return size;
            pos = static_cast<uint64_t>(static_cast<const uint8_t *>(ff) - data);
            m = marker_at(data, size, &pos);
            if (m == 0x00) {
                pos += 2;
                continue;
            }
        }
        in_segment = false;
        if (m >= 0xD0 && m <= 0xD7) {
            if (restart_interval == 0 || m != 0xD0 + restart)
                return pos;
            restart = (restart + 1) % 8;
            pos += 2;
            continue;
        }
        if (m == 0xD9) {
            for (uint32_t c = 0; counts && c < p->components; c++)
                for (uint32_t k = 0; k < 64; k++)
                    if (coverage.low[c][k] != 0)
                        return pos;
            return 0;
        }
        // A segment between scans: the next scan starts its own restart count.
        if (m == 0 || pos + 4 > size)
            return pos;
        const uint64_t length = load_be16(data + pos + 2);
        if (length < 2 || pos + 2 + length > size)
            return pos;
        if (m == 0xDD && length >= 4)
            restart_interval = load_be16(data + pos + 4);
        if (m == 0xDA) {
            restart = 0;
            if (counts && !scan_covers(p, data + pos + 4, length - 2, &coverage))
                return pos;
        }
        pos += 2 + length;
    }
    return size;
}

} // namespace

uint64_t jpg_scan_check(const uint8_t *data, uint64_t size)
{
    jpg_picture_t picture{};
    jpg_picture_t *p = &picture;
    uint64_t at = 2;
    for (;;) {
        const uint8_t m = marker_at(data, size, &at);
        if (m == 0 || at + 4 > size)
            return at != 0 ? at : 1;
        const uint64_t length = load_be16(data + at + 2);
        if (length < 2 || at + 2 + length > size)
            return at;
        const uint8_t *seg = data + at + 4;
        const uint64_t seg_size = length - 2;
        if (jpg_start_of_frame(m) && p->frame == 0) {
            p->frame = m;
            if (seg_size < 6)
                return at;
            p->precision = seg[0];
            p->height = load_be16(seg + 1);
            p->width = load_be16(seg + 3);
            p->components = seg[5];
            // More components than four, or a table cut short: nothing is known of them.
            if (p->components > 4 || seg_size < 6 + 3ull * p->components)
                p->components = 0;
            for (uint32_t i = 0; i < p->components; i++)
                p->component[i] = {seg[6 + 3 * i], static_cast<uint8_t>(seg[7 + 3 * i] >> 4),
                                   static_cast<uint8_t>(seg[7 + 3 * i] & 0x0F), 0, 0};
        } else if (m == 0xC4) {
            for (uint64_t q = 0; q + 17 <= seg_size;) {
                const uint8_t tc = seg[q] >> 4, th = seg[q] & 0x0F;
                uint32_t total = 0;
                for (int k = 1; k <= 16; k++)
                    total += seg[q + k];
                if (tc > 1 || th > 3 || total > 256 || q + 17 + total > seg_size ||
                    !huffman_build(tc == 0 ? &p->dc[th] : &p->ac[th], seg + q + 1, seg + q + 17, total))
                    return at;
                q += 17 + total;
            }
        } else if (m == 0xDD) {
            if (seg_size < 2)
                return at;
            p->restart_interval = load_be16(seg);
        } else if (m == 0xDA) {
            break;
        } else if (m == 0xD9) {
            return at;
        }
        at += 2 + length;
    }
    // The first scan's header.
    const uint8_t *seg = data + at + 4;
    const uint64_t seg_size = load_be16(data + at + 2) - 2;
    const uint64_t scan_data = at + 2 + seg_size + 2;
    const uint32_t count = seg_size >= 1 ? seg[0] : 0;
    bool decodable = (p->frame == 0xC0 || p->frame == 0xC1) && p->height != 0 && p->width != 0 &&
                     p->components >= 1 && p->components <= 4 && count == p->components &&
                     seg_size >= 1 + 2ull * count + 3 && (p->precision == 8 || p->precision == 12);
    const jpg_component_t *scan[4] = {};
    for (uint32_t i = 0; decodable && i < count; i++) {
        const uint8_t id = seg[1 + 2 * i];
        const uint8_t td = seg[2 + 2 * i] >> 4, ta = seg[2 + 2 * i] & 0x0F;
        for (uint32_t c = 0; c < p->components; c++)
            if (p->component[c].id == id)
                scan[i] = &p->component[c];
        decodable = scan[i] != nullptr && td < 4 && ta < 4 && p->dc[td].present && p->ac[ta].present &&
                    scan[i]->h >= 1 && scan[i]->h <= 4 && scan[i]->v >= 1 && scan[i]->v <= 4;
        if (decodable) {
            p->component[scan[i] - p->component].dc_table = td;
            p->component[scan[i] - p->component].ac_table = ta;
        }
    }
    if (decodable)
        return decode_scan(data, size, scan_data, p, scan, count);
    return check_markers(data, size, at, p);
}
