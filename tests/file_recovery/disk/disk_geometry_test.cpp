// Geometry of a disk record: the fix against the size, the CHS arithmetic and the size
// text.
#include "file_recovery/disk/disk.h"
#include "file_recovery/disk/log.h"
#include "support/test_disks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A record with a size and a geometry and no device behind it.
constexpr auto record = testsupport::geometry_record;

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

} // namespace
