#pragma once
// Hand-built JPEG pieces: marker segments, a minimal baseline header, scan data and a
// Multi-Picture (MPF) index.
#include "formats_test_util.h"

#include <vector>

namespace fmttest {

inline bytes_t jpeg_segment(uint8_t code, const bytes_t &payload)
{
    bytes_t s = {0xFF, code, uint8_t((payload.size() + 2) >> 8), uint8_t(payload.size() + 2)};
    s.insert(s.end(), payload.begin(), payload.end());
    return s;
}

inline bytes_t jpeg_dqt()
{
    bytes_t p(65, 1);
    p[0] = 0x00;
    return jpeg_segment(0xDB, p);
}

inline bytes_t jpeg_sof0(uint16_t width, uint16_t height, uint8_t precision = 8)
{
    return jpeg_segment(0xC0, {precision, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8), uint8_t(width),
                               1, 1, 0x11, 0});
}

// A sound luminance DC table: 12 codes.
inline bytes_t jpeg_dht(uint8_t table = 0x00)
{
    bytes_t p = {table, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    for (uint8_t v = 0; v < 12; v++)
        p.push_back(v);
    return jpeg_segment(0xC4, p);
}

inline bytes_t jpeg_sos()
{
    return jpeg_segment(0xDA, {1, 1, 0x00, 0, 63, 0});
}

inline bytes_t jpeg_app0_jfif()
{
    return jpeg_segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
}

// Entropy-coded bytes with no 0xFF in them.
inline bytes_t jpeg_scan(size_t n)
{
    bytes_t s(n);
    for (size_t i = 0; i < n; i++)
        s[i] = static_cast<uint8_t>(0x11 + (i * 7) % 0xE0);
    return s;
}

inline void append(bytes_t &to, const bytes_t &b)
{
    to.insert(to.end(), b.begin(), b.end());
}

// SOI, the given leading segments, then DQT, SOF0, DHT, SOS, scan data and EOI.
inline bytes_t jpeg_file(const std::vector<bytes_t> &leading, uint16_t width, uint16_t height, size_t scan = 3000)
{
    bytes_t j = {0xFF, 0xD8};
    for (const bytes_t &s : leading)
        append(j, s);
    append(j, jpeg_dqt());
    append(j, jpeg_sof0(width, height));
    append(j, jpeg_dht());
    append(j, jpeg_sos());
    append(j, jpeg_scan(scan));
    append(j, {0xFF, 0xD9});
    return j;
}

struct mpf_picture {
    uint32_t size;
    uint32_t offset; // from the index's start; 0 for the first picture
};

// A little-endian MP index (the TIFF-structured block after "MPF\0") listing pictures,
// followed, as in cameras' files, by more IFD data. count_field overrides the entries'
// size in the B002 tag and table_at where the entries are, when nonzero.
inline bytes_t mpf_index(const std::vector<mpf_picture> &pictures, uint32_t n_field, uint32_t count_field = 0,
                         uint32_t table_at = 0)
{
    bytes_t t;
    put(t, 0, {'I', 'I', 0x2A, 0x00});
    put_le32(t, 4, 8);
    put_le16(t, 8, 3);
    const uint32_t table = table_at != 0 ? table_at : 8 + 2 + 3 * 12 + 4;
    const uint16_t tags[] = {0xB000, 0xB001, 0xB002};
    const uint16_t types[] = {7, 4, 7};
    const uint32_t counts[] = {4, 1, count_field != 0 ? count_field : 16 * n_field};
    const uint32_t values[] = {0x30303130, n_field, table};
    for (int k = 0; k < 3; k++) {
        const size_t e = 10 + 12 * k;
        put_le16(t, e, tags[k]);
        put_le16(t, e + 2, types[k]);
        put_le32(t, e + 4, counts[k]);
        put_le32(t, e + 8, values[k]);
    }
    put_le32(t, 46, 0);
    for (size_t j = 0; j < pictures.size(); j++) {
        const size_t e = table + 16 * j;
        put_le32(t, e, j == 0 ? 0x20030000 : 0);
        put_le32(t, e + 4, pictures[j].size);
        put_le32(t, e + 8, pictures[j].offset);
        put_le32(t, e + 12, 0);
    }
    t.resize(t.size() + 16, 0);
    return t;
}

inline bytes_t mpf_segment(const bytes_t &index)
{
    bytes_t p = {'M', 'P', 'F', 0};
    append(p, index);
    return jpeg_segment(0xE2, p);
}

} // namespace fmttest
