/*
 * Checks the NTFS recogniser on the fixture volume's boot sector, edited one field at a time: the
 * MFT record size taken from byte 64, check_NTFS on hostile boot sectors, recover_NTFS from a
 * backup sector at the volume's end, the field rules of test_NTFS, the label read from MFT record
 * 3, and the first run decoded from mapping pairs. The image is read once and shared, and each
 * case edits its own 512-byte copy of the boot sector. Every in-memory disk made here is released
 * through its clean function.
 */
#include "boot_sectors.h"

#include "file_recovery/disk/screen_buffer.h"
#include "file_recovery/fs/ntfs/ntfs.h"
#include "file_recovery/partition/fs_types.h"
#include "file_recovery/partition/part_list.h"
#include "support/fixtures.h"
#include "support/log_capture.h"
#include "support/mem_disk.h"
#include "support/table_records.h"
#include "support/test_disks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

using bootsect::put16;
using bootsect::put32;
using bootsect::put64;

namespace {

// The 32 MiB volume mkntfs made for the fixtures (4 KiB clusters).
const std::vector<uint8_t> &ntfs_volume()
{
    // A function-local static, so the file is read on the first call only and every later call
    // shares the same bytes.
    static const std::vector<uint8_t> bytes = testsupport::read_file(testsupport::fixture_image_file("ntfs"));
    return bytes;
}

std::vector<uint8_t> ntfs_boot_sector()
{
    // Returns a fresh copy on each call, so one case's edits never reach the next case.
    return std::vector<uint8_t>(ntfs_volume().begin(), ntfs_volume().begin() + 512);
}

TEST(NtfsMftRecordSize, BoundedBeforeAnyShift)
{
    struct {
        uint8_t clusters_per_record; // signed on disk
        uint8_t sectors_per_cluster;
        uint32_t size;
    } cases[] = {
        {0xF6, 8, 1024},   // -10: 2^10
        {0xF8, 8, 256},    // -8
        {0xF0, 8, 65536},  // -16
        {0xF7, 8, 512},
        {0xEF, 8, 0},      // -17: 128 KiB
        {0xF9, 8, 0},      // -7: 128 B
        {0x80, 8, 0},      // -128: 2^128 can't even be shifted
        {0x00, 8, 0},
        {0x02, 1, 1024},   // two 512-byte clusters
        {0x01, 128, 65536},
        {0x7F, 128, 0},    // 127 clusters of 64 KiB
    };
    // Sizes outside 256 to 65536 bytes come back as 0. For example, 0x7F with 128 sectors would be
    // 127 × 65536 bytes, and 0xF9 would be 128 bytes.
    for (auto &c : cases) {
        auto bs = ntfs_boot_sector();
        // Byte 64 holds clusters per record and byte 13 holds sectors per cluster. For 0x01 with
        // 128 sectors, the size is 1 × 128 × 512 = 65536.
        bs[64] = c.clusters_per_record;
        bs[13] = c.sectors_per_cluster;
        EXPECT_EQ(c.size, ntfs_mft_record_size(bs.data())) << int(c.clusters_per_record);
    }
}

// A volume whose MFT record size or MFT place is hostile is still typed NTFS; only its
// name is given up, and no read leaves the signed 64-bit range.
TEST(Ntfs, HostileBootSectorKeepsTheProcessAndTheType)
{
    struct {
        const char *what;
        void (*mutate)(std::vector<uint8_t> &);
        const char *log;
    } cases[] = {
        {"record size 2^128", [](auto &b) { b[64] = 0x80; }, "Invalid MFT record size or NTFS sector size\n"},
        {"record size 0", [](auto &b) { b[64] = 0; }, "Invalid MFT record size or NTFS sector size\n"},
        {"record size 127 clusters", [](auto &b) { b[64] = 0x7F; }, "Invalid MFT record size or NTFS sector size\n"},
        {"MFT past 2^64", [](auto &b) { put64(b, 48, UINT64_MAX / 2); }, "NTFS: Can't read MFT\n"},
        {"MFT past 2^63", [](auto &b) { put64(b, 48, (1ull << 63) / 4096); }, "NTFS: Can't read MFT\n"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        disk_dev_t *disk = testsupport::mem_disk_new(ntfs_volume());
        auto &bytes = testsupport::mem_disk_bytes(disk);
        std::vector<uint8_t> bs(bytes.begin(), bytes.begin() + 512);
        c.mutate(bs);
        // mem_disk_bytes gives the disk's own storage, so the edited sector is written straight
        // into the disk image.
        std::copy(bs.begin(), bs.end(), bytes.begin());
        testsupport::disk_spy_attach(disk);
        part_rec_t *p = new_partition(&arch_none);
        p->part_size = disk->disk_size;
        testsupport::LogCapture log;
        // A result of 0 with the type set means the volume is still recognised. The bad field only
        // costs the label, which stays empty.
        EXPECT_EQ(0, check_NTFS(disk, p, 0));
        EXPECT_EQ(UP_NTFS, p->upart_type);
        EXPECT_STREQ("", p->fs_label);
        EXPECT_NE(std::string::npos, log.text().find(c.log)) << log.text();
        // The bound is written as a subtraction, so this check cannot itself overflow when offset
        // + count would.
        for (auto &r : testsupport::disk_spy_reads(disk))
            EXPECT_LE(r.offset, static_cast<uint64_t>(INT64_MAX) - r.count);
        free(p);
        disk->clean(disk);
    }
}

TEST(Ntfs, BackupSectorBeforeTheVolumeEndIsRefused)
{
    auto bs = ntfs_boot_sector(); // a 32 MiB volume
    disk_dev_t *disk = testsupport::mem_disk_new(std::vector<uint8_t>(1 << 20));
    part_rec_t *p = new_partition(&arch_none);
    // The start is the backup's offset + 512 − 32 MiB. Here that is 16 MiB − 512 + 512 − 32 MiB =
    // −16 MiB, so the volume is refused.
    p->part_offset = (16 << 20) - 512; // would put the volume's start below 0
    testsupport::LogCapture log;
    EXPECT_EQ(1, recover_NTFS(disk, bs.data(), p, 0, 1));
    EXPECT_NE(std::string::npos, log.text().find("NTFS partition cannot be added (part_offset<part_size).\n"));
    // A refused record keeps its offset unchanged.
    EXPECT_EQ((16u << 20) - 512, p->part_offset);
    // At the volume's last sector the copy names a volume starting at 0.
    p->part_offset = (32 << 20) - 512;
    // Now the start is 32 MiB − 512 + 512 − 32 MiB = 0. The backup's own place is kept as
    // sb_offset.
    EXPECT_EQ(0, recover_NTFS(disk, bs.data(), p, 0, 1));
    EXPECT_EQ(0u, p->part_offset);
    EXPECT_EQ((32u << 20) - 512, p->sb_offset);
    EXPECT_EQ(32u << 20, p->part_size);
    EXPECT_STREQ("NTFS found using backup sector, blocksize=4096", p->info);
    free(p);
    disk->clean(disk);
}

TEST(Ntfs, BootSectorRules)
{
    disk_dev_t *disk = testsupport::mem_disk_new(std::vector<uint8_t>(4096));
    struct {
        const char *what;
        void (*mutate)(std::vector<uint8_t> &);
        int result;
    } cases[] = {
        {"as made", [](auto &) {}, 0},
        {"reserved sectors", [](auto &b) { put16(b, 14, 1); }, 1},
        {"byte 18 set", [](auto &b) { b[18] = 1; }, 1},
        {"16-bit FAT size", [](auto &b) { put16(b, 22, 1); }, 1},
        {"32-bit total", [](auto &b) { put32(b, 32, 1); }, 1},
        {"no total", [](auto &b) { put64(b, 40, 0); }, 1},
        {"3 sectors per cluster", [](auto &b) { b[13] = 3; }, 1},
        {"no 0x55AA", [](auto &b) { b[511] = 0; }, 1},
    };
    for (auto &c : cases) {
        auto bs = ntfs_boot_sector();
        c.mutate(bs);
        // A zeroed record has part_size 0, and with it the unedited sector passes. The size check
        // only bites once a size is given, as below.
        part_rec_t p{};
        EXPECT_EQ(c.result, test_NTFS(disk, bs.data(), &p, 0)) << c.what;
    }
    // A volume larger than its partition.
    auto bs = ntfs_boot_sector();
    part_rec_t p{};
    p.part_size = 16 << 20;
    screen_buffer_reset();
    EXPECT_EQ(1, test_NTFS(disk, bs.data(), &p, 0));
    // The sizes are shown in 512-byte sectors: 65536 sectors is the 32 MiB volume, and 32768
    // sectors is the 16 MiB partition.
    EXPECT_NE(std::string::npos, testsupport::screen_text().find("Error: size boot_sector 65536 > partition 32768"));
    disk->clean(disk);
}

// MFT record 3 with a volume-name attribute holding the given UTF-16 units.
std::vector<uint8_t> volume_record(const std::u16string &name, uint32_t value_length_bytes, uint32_t attr_length)
{
    std::vector<uint8_t> r(1024, 0);
    memcpy(r.data(), "FILE", 4);
    // Offset 20 holds the first attribute's place, 56. The type 0x60 goes at the attribute's
    // start, and its value sits at 24 inside it.
    put16(r, 20, 56);
    const uint32_t a = 56;
    put32(r, a, 0x60);
    put32(r, a + 4, attr_length);
    r[a + 8] = 0; // resident
    put32(r, a + 16, value_length_bytes);
    put16(r, a + 20, 24);
    for (size_t i = 0; i < name.size(); i++)
        put16(r, a + 24 + 2 * static_cast<uint32_t>(i), name[i]);
    // The 0xFFFFFFFF end marker is written only when it fits. An attribute reaching the buffer's
    // end therefore has no marker after it.
    if (a + attr_length + 4 <= r.size())
        put32(r, a + attr_length, 0xFFFFFFFF);
    return r;
}

TEST(Ntfs, VolumeNameFromTheVolumeRecord)
{
    struct {
        std::u16string name;
        uint32_t value_length; // 0: the name's own
        uint32_t attr_length;  // 0: fitting
        const char *label;
    } cases[] = {
        {u"DATA", 0, 0, "DATA"},
        {u"Caf\u00e9 \u00fc", 0, 0, "Caf\xc3\xa9 \xc3\xbc"}, // Latin-1 letters become UTF-8
        {u"Data\u6570\u636e", 0, 0, "Data"},                 // cut before the first wider one
        {std::u16string(u"AB\0CD", 5), 0, 0, "AB"},
        {u"ABCDEF", 6, 0, "ABC"},                             // the value's length bounds it
        {u"ABCD", 200, 32, ""},                               // value past the attribute
        {u"ABCD", 0, 36, ""},                                 // length not a multiple of 8
        {u"ABCD", 0, 1024 - 56, ""},                          // attribute reaches the buffer end
    };
    for (auto &c : cases) {
        // Lengths of 0 are replaced by their fitting values: 2 bytes per UTF-16 unit, then the
        // header plus the value rounded up to 8. For "DATA", (24 + 8 + 7) / 8 × 8 = 32.
        const uint32_t vlen = c.value_length != 0 ? c.value_length : static_cast<uint32_t>(2 * c.name.size());
        const uint32_t alen = c.attr_length != 0 ? c.attr_length : ((24 + vlen + 7) / 8) * 8;
        auto record = volume_record(c.name, vlen, alen);
        // Boot sector: 512-byte clusters, 1 KiB records, MFT at cluster 1; record 3
        // lies at 512 + 3 x 1024.
        auto bs = ntfs_boot_sector();
        bs[13] = 1;
        bs[64] = 0xF6;
        put64(bs, 48, 1);
        // 8192 bytes hold record 3, which ends at 3584 + 1024 = 4608.
        std::vector<uint8_t> bytes(8192, 0);
        std::copy(record.begin(), record.end(), bytes.begin() + 512 + 3 * 1024);
        disk_dev_t *disk = testsupport::mem_disk_new(bytes);
        part_rec_t p{};
        read_ntfs_volume_name(disk, &p, bs.data());
        EXPECT_STREQ(c.label, p.fs_label);
        disk->clean(disk);
    }
}

TEST(Ntfs, MappingPairsFirstRun)
{
    auto attr = [](std::vector<uint8_t> pairs) {
        // The attribute is 64 bytes long (offset 4), non-resident (byte 8 = 1), and its mapping
        // pairs start at 40 (offset 32).
        std::vector<uint8_t> a(64, 0);
        put32(a, 4, 64);
        a[8] = 1;
        put16(a, 32, 40);
        std::copy(pairs.begin(), pairs.end(), a.begin() + 40);
        return decode_mapping_pairs(a.data(), a.data() + a.size());
    };
    // In header 0x21, the low nibble gives a 1-byte length (0x10) and the high nibble a 2-byte
    // cluster field (34 12, little-endian), so the first run starts at cluster 0x1234.
    EXPECT_EQ(0x1234, attr({0x21, 0x10, 0x34, 0x12}));
    EXPECT_EQ(0, attr({0x01, 0x10}));       // no cluster field: a hole
    EXPECT_EQ(0, attr({0x20}));             // no length field
    EXPECT_EQ(0, attr({0x11, 0xFF, 0x05})); // negative length
    // The one-byte cluster field 0xFF is signed and reads as −1, which is returned as it is.
    EXPECT_EQ(-1, attr({0x11, 0x05, 0xFF}));
    EXPECT_EQ(0, attr({0x11, 0x05, 0xFE})); // below -1
    EXPECT_EQ(0, attr({0xF9, 0x01}));       // fields wider than 8 bytes
}

} // namespace
