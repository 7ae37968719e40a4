#pragma once
// Hand-built boot sectors for the recogniser tests.
#include <cstdint>
#include <cstring>
#include <vector>

namespace bootsect {

inline void put16(std::vector<uint8_t> &b, uint32_t off, uint32_t v)
{
    b[off] = static_cast<uint8_t>(v);
    b[off + 1] = static_cast<uint8_t>(v >> 8);
}

inline void put32(std::vector<uint8_t> &b, uint32_t off, uint32_t v)
{
    put16(b, off, v & 0xFFFF);
    put16(b, off + 2, v >> 16);
}

inline void put64(std::vector<uint8_t> &b, uint32_t off, uint64_t v)
{
    put32(b, off, static_cast<uint32_t>(v));
    put32(b, off + 4, static_cast<uint32_t>(v >> 32));
}

inline void puts(std::vector<uint8_t> &b, uint32_t off, const char *text, uint32_t n)
{
    memcpy(b.data() + off, text, n);
}

enum class fat_layout { fat12_16, fat32 };

// A FAT boot sector of 512-byte sectors and one sector per cluster that describes
// exactly `clusters` data clusters. FAT12/16 layout: 1 reserved sector, 256-sector
// FATs, 512 root entries; FAT32 layout: 32 reserved sectors, 600-sector FATs, root
// cluster 2. Geometry 255 heads, 63 sectors per track; 0x29 label "TESTLABEL".
inline std::vector<uint8_t> fat(uint32_t clusters, fat_layout layout)
{
    std::vector<uint8_t> b(512, 0);
    b[0] = 0xEB;
    b[1] = 0x3C;
    b[2] = 0x90;
    puts(b, 3, "MSWIN4.1", 8);
    put16(b, 11, 512);
    b[13] = 1;
    b[16] = 2;
    b[21] = 0xF8;
    put16(b, 24, 63);
    put16(b, 26, 255);
    uint64_t total;
    if (layout == fat_layout::fat12_16) {
        put16(b, 14, 1);
        put16(b, 17, 512);
        put16(b, 22, 256);
        total = 1 + 2 * 256 + 32 + static_cast<uint64_t>(clusters);
        b[38] = 0x29;
        puts(b, 43, "TESTLABEL  ", 11);
        puts(b, 54, clusters <= 4084 ? "FAT12   " : "FAT16   ", 8);
    } else {
        put16(b, 14, 32);
        put32(b, 36, 600);
        put32(b, 44, 2);
        total = 32 + 2 * 600 + static_cast<uint64_t>(clusters);
        b[64] = 0x80;
        puts(b, 71, "TESTLABEL  ", 11);
        puts(b, 82, "FAT32   ", 8);
    }
    if (total <= 0xFFFF && layout == fat_layout::fat12_16)
        put16(b, 19, static_cast<uint32_t>(total));
    else
        put32(b, 32, static_cast<uint32_t>(total));
    b[510] = 0x55;
    b[511] = 0xAA;
    return b;
}

// An exFAT boot sector: 512-byte sectors, the given cluster shift, heap at 2048.
inline std::vector<uint8_t> exfat(uint8_t sector_shift, uint8_t cluster_shift)
{
    std::vector<uint8_t> b(512, 0);
    b[0] = 0xEB;
    b[1] = 0x76;
    b[2] = 0x90;
    puts(b, 3, "EXFAT   ", 8);
    put64(b, 72, 65536);
    put32(b, 80, 128);
    put32(b, 88, 2048);
    put32(b, 92, 1000);
    put32(b, 96, 4);
    b[108] = sector_shift;
    b[109] = cluster_shift;
    b[510] = 0x55;
    b[511] = 0xAA;
    return b;
}

} // namespace bootsect
