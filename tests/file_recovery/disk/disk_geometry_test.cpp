// Geometry of a disk record: the fix against the size, the geometry from sector 0,
// the CHS arithmetic, the head-count score and the size text.
#include "file_recovery/disk/disk.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/partition/partition.h"

#include "support/mem_disk.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

disk_dev_t record(uint64_t real_size, uint32_t c, uint32_t h, uint32_t s, uint32_t ss)
{
    disk_dev_t d;
    memset(&d, 0, sizeof(d));
    d.device = const_cast<char *>("\\\\.\\T:");
    d.real_size = real_size;
    d.cylinders = c;
    d.heads_per_cylinder = h;
    d.sectors_per_head = s;
    d.sector_size = ss;
    return d;
}

TEST(DiskGeometry, FixAgainstTheSize)
{
    struct {
        uint64_t real;
        uint32_t c, h, s, ss;
        uint32_t want_c;
        uint64_t want_size;
    } cases[] = {
        {32u << 20, 0, 255, 63, 512, 4, 32u << 20},          // cylinders from the size
        {32u << 20, 9, 255, 63, 512, 4, 32u << 20},          // a wrong count is corrected
        {1 << 20, 0, 255, 63, 512, 1, 1 << 20},              // less than a cylinder: 1
        {1 << 20, 0, 1, 1, 512, 2048, 1 << 20},              // geometry queries failed
        {0, 10, 16, 63, 512, 10, 10ull * 16 * 63 * 512},     // no size: from CHS
        {0, 0, 1, 1, 512, 1, 0},                             // nothing known
        {1ull << 43, 0, 1, 1, 512, UINT32_MAX, 1ull << 43},  // 2^34 cylinders do not wrap
        {1 << 20, 0, 0, 0, 0, 1 << 20, 1 << 20},             // zero counts count as 1, never divide
    };
    for (const auto &c : cases) {
        disk_dev_t d = record(c.real, c.c, c.h, c.s, c.ss);
        fix_disk_geometry(&d);
        EXPECT_EQ(c.want_c, d.cylinders) << c.real << " " << c.h << "/" << c.s;
        EXPECT_EQ(c.want_size, d.real_size);
        EXPECT_EQ(c.want_size, d.disk_size);
    }
}

// A partition-table type whose geometry_from_sector0 answers from the first bytes of
// the buffer: heads, sectors per track, sector size (16-bit each).
int scripted_geometry(const uint8_t *sector0, int, part_geometry_t *g)
{
    uint16_t v[3];
    memcpy(v, sector0, sizeof(v));
    g->heads_per_cylinder = v[0];
    g->sectors_per_head = v[1];
    g->bytes_per_sector = v[2];
    return 0;
}

const part_table_t scripted_table = {"Test", "partition_test", "", nullptr, nullptr, nullptr, scripted_geometry,
                                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr};

TEST(DiskGeometry, AutosetFromSector0)
{
    struct {
        uint16_t heads, sectors, bps;
        uint32_t want_h, want_s, want_ss, want_c;
    } cases[] = {
        {16, 63, 0, 16, 63, 512, 66},     // 33554432 / 512 / (16 x 63), rounded up
        {255, 63, 4096, 255, 63, 4096, 1},
        {0, 63, 512, 255, 63, 512, 5},    // no heads: the default, not a zero divisor
        {16, 0, 512, 255, 63, 512, 5},
    };
    for (const auto &c : cases) {
        disk_dev_t d = record(32u << 20, 0, 1, 1, 512);
        d.disk_size = 32u << 20;
        d.arch = &scripted_table;
        uint8_t sector0[512] = {};
        uint16_t v[3] = {c.heads, c.sectors, c.bps};
        memcpy(sector0, v, sizeof(v));
        autoset_geometry(&d, sector0, 0);
        EXPECT_EQ(1u, d.geometry_checked);
        EXPECT_EQ(c.want_h, d.heads_per_cylinder);
        EXPECT_EQ(c.want_s, d.sectors_per_head);
        EXPECT_EQ(c.want_ss, d.sector_size);
        EXPECT_EQ(c.want_c, d.cylinders) << c.heads << "/" << c.sectors;
    }
}

TEST(DiskGeometry, UpdateOnlyWhenChecked)
{
    std::vector<uint8_t> bytes(1 << 20);
    uint16_t v[3] = {16, 32, 0};
    memcpy(bytes.data(), v, sizeof(v));
    disk_dev_t *disk = testsupport::mem_disk_new(bytes);
    disk->arch = &scripted_table;
    hd_update_geometry(disk); // geometry not checked yet: left alone
    EXPECT_EQ(255u, disk->heads_per_cylinder);
    disk->geometry_checked = 1;
    hd_update_geometry(disk);
    EXPECT_EQ(16u, disk->heads_per_cylinder);
    EXPECT_EQ(32u, disk->sectors_per_head);
    EXPECT_EQ(4u, disk->cylinders);
    disk->clean(disk);
}

TEST(DiskGeometry, ChsArithmetic)
{
    disk_dev_t d = record(0, 0, 255, 63, 512);
    struct {
        chs_t chs;
        uint64_t offset;
    } cases[] = {
        {{0, 0, 1}, 0},
        {{0, 1, 1}, 63 * 512},
        {{0, 0, 63}, 62 * 512},
        {{1, 0, 1}, 255ull * 63 * 512},
        {{1023, 254, 63}, (1024ull * 255 * 63 - 1) * 512},
        {{300000, 3, 7}, ((300000ull * 255 + 3) * 63 + 6) * 512}, // past 32 bits
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.offset, chs_to_offset(&d, &c.chs));
        chs_t back;
        offset_to_chs(&d, c.offset, &back);
        EXPECT_EQ(c.chs.cylinder, back.cylinder);
        EXPECT_EQ(c.chs.head, back.head);
        EXPECT_EQ(c.chs.sector, back.sector);
    }
    // A record with no geometry yet must not divide by zero.
    disk_dev_t z = record(0, 0, 0, 0, 0);
    EXPECT_EQ(1u, offset_to_sector(&z, 4096));
    EXPECT_EQ(0u, offset_to_head(&z, 4096));
    EXPECT_EQ(4096u, offset_to_cylinder(&z, 4096));
}

TEST(DiskGeometry, SizeText)
{
    struct {
        uint64_t size;
        const char *text;
    } cases[] = {
        {0, "0 B"},
        {10239, "10239 B"},
        {10240, "10 KB / 10 KiB"},
        {(10ull << 20) - 1, "10485 KB / 10239 KiB"},
        {10ull << 20, "10 MB / 10 MiB"},
        {(10ull << 30) - 1, "10737 MB / 10239 MiB"},
        {10ull << 30, "10 GB / 10 GiB"},
        {(10ull << 40) - 1, "10995 GB / 10239 GiB"},
        {10ull << 40, "10 TB / 10 TiB"},
        {UINT64_MAX, "18446744 TB / 16777215 TiB"},
    };
    for (const auto &c : cases) {
        char text[SIZE_TEXT_MIN];
        size_to_text(text, c.size);
        EXPECT_STREQ(c.text, text);
    }
}

TEST(DiskGeometry, HeadCountScore)
{
    disk_dev_t d = record(0, 0, 16, 63, 512);
    part_rec_t parts[4];
    memset(parts, 0, sizeof(parts));
    uint64_t cyl = 16ull * 63 * 512;
    parts[0].part_offset = 63 * 512; // head 1, ends on the last head of cylinder 9
    parts[0].part_size = 10 * cyl - 63 * 512;
    parts[1].part_offset = 10 * cyl; // head 0, ends mid-cylinder
    parts[1].part_size = cyl / 2;
    parts[2].part_offset = 20 * cyl + 2 * 63 * 512; // head 2: not counted
    parts[2].part_size = cyl;
    parts[3].part_offset = 30 * cyl + 512; // not a track start
    parts[3].part_size = cyl;
    part_node_t nodes[4];
    for (int i = 0; i < 4; i++) {
        nodes[i].part = &parts[i];
        nodes[i].prev = i > 0 ? &nodes[i - 1] : nullptr;
        nodes[i].next = i < 3 ? &nodes[i + 1] : nullptr;
    }
    EXPECT_EQ(3u, get_geometry_from_list_part_aux(&d, nodes, 0));
    d.heads_per_cylinder = 255;
    d.sectors_per_head = 63;
    EXPECT_EQ(0u, get_geometry_from_list_part_aux(&d, &nodes[3], 0));
}

} // namespace
