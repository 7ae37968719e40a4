#pragma once
// Hand-built compound documents for the OLE module's tests: streams in sectors of 512
// or 4096 bytes, a flat directory, the allocation table and, when it needs more than
// the header's 109 places, DIFAT sectors.
#include "formats_test_util.h"

#include <string>
#include <vector>

namespace fmttest {

struct ole_stream_t {
    std::string name;  // 8-bit characters, stored as UTF-16
    bytes_t data;
    uint8_t type = 2;  // stream
};

struct ole_layout_t {
    uint16_t shift = 9;
    std::vector<ole_stream_t> streams;
    uint32_t fat_sectors = 0;     // 0: as few as the document needs
    bool tables_first = false;    // FAT and DIFAT sectors before the streams, else after
    bool difat_after_fat = false; // DIFAT sectors after the FAT sectors they list
    uint32_t mini_cutoff = 4096;
};

struct ole_built_t {
    bytes_t bytes;
    std::vector<uint32_t> fat_numbers;   // the FAT sectors, in table order
    std::vector<uint32_t> difat_numbers; // the DIFAT sectors, in chain order
    uint32_t first_dir = 0;
};

inline void ole_put_name(bytes_t &b, size_t at, const std::string &name)
{
    for (size_t i = 0; i < name.size(); i++)
        b[at + 2 * i] = static_cast<uint8_t>(name[i]);
    put_le16(b, at + 64, static_cast<uint16_t>(2 * (name.size() + 1)));
}

inline ole_built_t ole_build(const ole_layout_t &l)
{
    const uint64_t ss = uint64_t{1} << l.shift;
    const uint64_t per_fat = ss / 4;
    auto sectors_of = [&](uint64_t n) { return static_cast<uint32_t>((n + ss - 1) / ss); };
    uint32_t data_sectors = 0;
    for (const ole_stream_t &s : l.streams)
        data_sectors += sectors_of(s.data.size());
    const uint32_t dir_sectors = sectors_of((l.streams.size() + 1) * 128);
    uint32_t F = l.fat_sectors;
    uint32_t D = 0;
    for (;;) {
        D = F > 109 ? static_cast<uint32_t>((F - 109 + per_fat - 2) / (per_fat - 1)) : 0;
        const uint64_t total = data_sectors + dir_sectors + F + D;
        if (uint64_t{F} * per_fat >= total)
            break;
        if (l.fat_sectors != 0)
            break; // as asked, even when too few
        F++;
    }
    ole_built_t out;
    std::vector<uint32_t> fat(uint64_t{F} * per_fat, 0xFFFFFFFF);
    uint32_t next = 0;
    auto tables = [&]() {
        auto difat = [&]() {
            for (uint32_t d = 0; d < D; d++) {
                out.difat_numbers.push_back(next);
                fat[next++] = 0xFFFFFFFC;
            }
        };
        if (!l.difat_after_fat)
            difat();
        for (uint32_t k = 0; k < F; k++) {
            out.fat_numbers.push_back(next);
            fat[next++] = 0xFFFFFFFD;
        }
        if (l.difat_after_fat)
            difat();
    };
    auto chain = [&](uint32_t count) {
        const uint32_t first = count != 0 ? next : 0xFFFFFFFE;
        for (uint32_t i = 0; i < count; i++, next++)
            fat[next] = i + 1 < count ? next + 1 : 0xFFFFFFFE;
        return first;
    };
    if (l.tables_first)
        tables();
    std::vector<uint32_t> starts;
    for (const ole_stream_t &s : l.streams)
        starts.push_back(chain(sectors_of(s.data.size())));
    out.first_dir = chain(dir_sectors);
    if (!l.tables_first)
        tables();
    const uint32_t used = next;

    bytes_t &b = out.bytes;
    b.assign((uint64_t{used} + 1) * ss, 0);
    put(b, 0, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1});
    put_le16(b, 24, 0x3E);
    put_le16(b, 26, l.shift == 9 ? 3 : 4);
    put_le16(b, 28, 0xFFFE);
    put_le16(b, 30, l.shift);
    put_le16(b, 32, 6);
    put_le32(b, 40, l.shift == 9 ? 0 : dir_sectors);
    put_le32(b, 44, F);
    put_le32(b, 48, out.first_dir);
    put_le32(b, 56, l.mini_cutoff);
    put_le32(b, 60, 0xFFFFFFFE);
    put_le32(b, 68, D != 0 ? out.difat_numbers[0] : 0xFFFFFFFE);
    put_le32(b, 72, D);
    for (uint32_t k = 0; k < 109; k++)
        put_le32(b, 76 + 4 * k, k < F ? out.fat_numbers[k] : 0xFFFFFFFF);
    auto at = [&](uint32_t s) { return (uint64_t{s} + 1) * ss; };
    for (uint32_t d = 0; d < D; d++) {
        const uint64_t base = at(out.difat_numbers[d]);
        for (uint64_t w = 0; w + 1 < per_fat; w++) {
            const uint64_t k = 109 + d * (per_fat - 1) + w;
            put_le32(b, base + 4 * w, k < F ? out.fat_numbers[k] : 0xFFFFFFFF);
        }
        put_le32(b, base + ss - 4, d + 1 < D ? out.difat_numbers[d + 1] : 0xFFFFFFFE);
    }
    for (uint32_t k = 0; k < F; k++)
        for (uint64_t w = 0; w < per_fat; w++)
            put_le32(b, at(out.fat_numbers[k]) + 4 * w, fat[k * per_fat + w]);
    // Directory: the root entry, then one entry per stream.
    const uint64_t dir = at(out.first_dir);
    ole_put_name(b, dir, "Root Entry");
    b[dir + 66] = 5;
    put_le32(b, dir + 76, l.streams.empty() ? 0xFFFFFFFF : 1);
    put_le32(b, dir + 116, 0xFFFFFFFE);
    for (size_t i = 0; i < l.streams.size(); i++) {
        const ole_stream_t &s = l.streams[i];
        const uint64_t e = dir + (i + 1) * 128;
        ole_put_name(b, e, s.name);
        b[e + 66] = s.type;
        put_le32(b, e + 68, 0xFFFFFFFF);
        put_le32(b, e + 72, i + 1 < l.streams.size() ? static_cast<uint32_t>(i + 2) : 0xFFFFFFFF);
        put_le32(b, e + 76, 0xFFFFFFFF);
        put_le32(b, e + 116, starts[i]);
        put_le32(b, e + 120, static_cast<uint32_t>(s.data.size()));
        if (starts[i] != 0xFFFFFFFE)
            put(b, at(starts[i]), s.data);
    }
    return out;
}

// A stream of n bytes that holds none of the texts the module looks for.
inline bytes_t ole_data(size_t n, uint8_t seed = 1)
{
    bytes_t b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<uint8_t>((i * 7 + seed) % 13);
    return b;
}

} // namespace fmttest
