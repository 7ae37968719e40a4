#pragma once
// Hand-built partition-table sectors on a writable memory disk, and partition lists
// written as short rows ("<order> <status letter> <type> <first sector>+<sectors>") so
// a test compares a whole list with one table of expected rows.
#include "file_recovery/partition/part_line.h"
#include "file_recovery/partition/partition.h"
#include "support/writable_disk.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tabletest {

using raw_entry_t = std::array<uint8_t, 16>;

// An Intel entry with its CHS fields computed here from the LBA (heads/sectors per
// track given), as a partitioning tool writes them: 1023/H-1/S past cylinder 1023.
inline raw_entry_t intel_entry(uint8_t boot, uint8_t type, uint32_t lba, uint32_t count, uint32_t heads = 255,
                               uint32_t sectors = 63)
{
    auto chs = [&](uint64_t s, uint8_t *out) {
        uint64_t c = s / (heads * sectors), h = (s / sectors) % heads, sec = s % sectors + 1;
        if (c > 1023) {
            c = 1023;
            h = heads - 1;
            sec = sectors;
        }
        out[0] = static_cast<uint8_t>(h);
        out[1] = static_cast<uint8_t>(sec | ((c >> 2) & 0xC0));
        out[2] = static_cast<uint8_t>(c);
    };
    raw_entry_t e{};
    e[0] = boot;
    chs(lba, &e[1]);
    e[4] = type;
    chs(static_cast<uint64_t>(lba) + count - 1, &e[5]);
    for (int i = 0; i < 4; i++) {
        e[8 + i] = static_cast<uint8_t>(lba >> (8 * i));
        e[12 + i] = static_cast<uint8_t>(count >> (8 * i));
    }
    return e;
}

// A table sector (sector 0 or a chain sector) at byte offset: entries 1.. and 0x55AA.
inline void put_table(disk_dev_t *disk, uint64_t offset, const std::vector<raw_entry_t> &entries, bool signed_ = true)
{
    std::vector<uint8_t> sector(512);
    for (size_t i = 0; i < entries.size() && i < 4; i++)
        std::copy(entries[i].begin(), entries[i].end(), sector.begin() + 446 + 16 * static_cast<long>(i));
    if (signed_) {
        sector[510] = 0x55;
        sector[511] = 0xAA;
    }
    testsupport::writable_disk_put(disk, offset, sector.data(), sector.size());
}

inline std::string row(const disk_dev_t *disk, const part_rec_t *p, uint32_t type)
{
    char text[96];
    snprintf(text, sizeof(text), "%u %c %02X %llu+%llu", p->order, status_letter(p), type,
             static_cast<unsigned long long>(p->part_offset / disk->sector_size),
             static_cast<unsigned long long>(p->part_size / disk->sector_size));
    return text;
}

// A GUID in its usual text form ("EBD0A0A2-B9E5-4433-87C0-68B6B72699C7") from its
// on-disk bytes (the first three groups little-endian).
inline std::string guid_text(const guid_t &g)
{
    static const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    std::string text;
    for (int i = 0; i < 16; i++) {
        char hex[3];
        snprintf(hex, sizeof(hex), "%02X", g.bytes[order[i]]);
        text += hex;
        if (i == 3 || i == 5 || i == 7 || i == 9)
            text += "-";
    }
    return text;
}

// The Intel rows of a list.
inline std::vector<std::string> intel_rows(const disk_dev_t *disk, const part_node_t *list)
{
    std::vector<std::string> rows;
    for (const part_node_t *n = list; n != nullptr; n = n->next)
        rows.push_back(row(disk, n->part, n->part->part_type_i386));
    return rows;
}

} // namespace tabletest
