/*
 * Checks the exFAT boot-sector test, the cluster offset arithmetic, the cluster reader and the
 * recovery from a backup boot sector. Most cases use boot sectors from bootsect::exfat built with
 * a chosen sector shift and cluster shift; one test reads a fixture image. Each test that takes a
 * partition from new_partition frees it with free, and each in-memory disk is freed through its
 * clean callback.
 */
#include "boot_sectors.h"

#include "file_recovery/fs/exfat/exfat.h"
#include "file_recovery/partition/fs_types.h"
#include "file_recovery/partition/part_list.h"
#include "support/mem_disk.h"
#include "support/table_records.h"
#include "support/test_disks.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(ExFat, ShiftsOutsideTheFormatAreRefused)
{
    // Each case pairs a sector shift and a cluster shift with the expected return, 0 to accept and
    // 1 to refuse. The rows make sector shifts 9 to 12 acceptable and cap the sum of both shifts
    // at 25: 9/16 and 12/13 pass, while 9/17 and 12/14 are refused.
    struct {
        uint8_t sector_shift;
        uint8_t cluster_shift;
        int result;
    } cases[] = {
        {9, 0, 0},   {9, 16, 0},  {12, 13, 0}, // 32 MiB clusters
        {8, 3, 1},   {13, 0, 1},  {9, 17, 1},  {12, 14, 1},
        {200, 0, 1}, {9, 255, 1}, // would shift past 32 and 64 bits
    };
    for (auto &c : cases) {
        auto bs = bootsect::exfat(c.sector_shift, c.cluster_shift);
        part_rec_t p{};
        EXPECT_EQ(c.result, test_exFAT(bs.data(), &p)) << int(c.sector_shift) << "/" << int(c.cluster_shift);
        // The partition type becomes exFAT only on acceptance; a refused sector leaves it unknown.
        EXPECT_EQ(c.result == 0 ? UP_EXFAT : UP_UNK, p.upart_type);
    }
    auto no_name = bootsect::exfat(9, 3);
    // Byte 3 starts the file-system name field of an exFAT boot sector, so changing it must refuse
    // a sector whose shifts are valid.
    no_name[3] = 'X';
    part_rec_t p{};
    EXPECT_EQ(1, test_exFAT(no_name.data(), &p));
}

TEST(ExFat, ClusterOffsetsIn64Bits)
{
    // 128 KiB clusters of 512-byte sectors: cluster 2^25 + 1 starts past 2 TiB, where
    // 32-bit sector arithmetic would wrap.
    auto bs = bootsect::exfat(9, 8);
    const uint32_t cluster = (1u << 25) + 1;
    // Cluster shift 8 gives 256 sectors per cluster; 2048 is the heap's first sector, as the
    // cluster 2 check below shows. (2^25 - 1) * 256 + 2048 sectors, times 512, is about 4.4e12
    // bytes, beyond 2^41.
    const uint64_t expected = ((static_cast<uint64_t>(cluster - 2) << 8) + 2048) << 9;
    EXPECT_EQ(expected, exfat_cluster_offset(bs.data(), cluster));
    EXPECT_GT(expected, 1ull << 41);
    EXPECT_EQ(2048ull * 512, exfat_cluster_offset(bs.data(), 2));
    // Shifts of 9 and 40 cannot give a byte offset, and UINT64_MAX is returned for that.
    EXPECT_EQ(UINT64_MAX, exfat_cluster_offset(bootsect::exfat(9, 40).data(), 2));
}

TEST(ExFat, HostileShiftsNeverReachTheDevice)
{
    disk_dev_t *disk = testsupport::mem_disk_new(std::vector<uint8_t>(4096));
    testsupport::disk_spy_attach(disk);
    part_rec_t *p = new_partition(&arch_none);
    auto bs = bootsect::exfat(9, 40);
    uint8_t buffer[64];
    EXPECT_EQ(-1, exfat_read_cluster(disk, p, bs.data(), buffer, 2));
    // The spy shows that the refusal comes before any read is issued to the device.
    EXPECT_TRUE(testsupport::disk_spy_reads(disk).empty());
    free(p);
    disk->clean(disk);
}

TEST(ExFat, ReadClusterFindsTheRootDirectoryOfARealVolume)
{
    disk_dev_t *disk = testsupport::fixture_image_disk("exfat");
    const auto &bytes = testsupport::mem_disk_bytes(disk);
    std::vector<uint8_t> bs(bytes.begin(), bytes.begin() + 512);
    part_rec_t *p = new_partition(&arch_none);
    const uint32_t size = 1u << (bs[108] + bs[109]);
    std::vector<uint8_t> cluster(size);
    // Bytes 96 to 99 hold the root folder's first cluster, little-endian; bytes 108 and 109 are
    // the shifts used for the size above.
    uint32_t root = bs[96] | (bs[97] << 8) | (bs[98] << 16) | (bs[99] << 24);
    // A successful read returns its byte count, one whole cluster.
    ASSERT_EQ(static_cast<int32_t>(size), exfat_read_cluster(disk, p, bs.data(), cluster.data(), root));
    // mkfs.exfat puts the volume label entry (type 0x83) first, "EXFATVOL" in UTF-16.
    EXPECT_EQ(0x83, cluster[0]);
    EXPECT_EQ(8, cluster[1]);
    EXPECT_EQ('E', cluster[2]);
    // Byte 1 is the label's character count and the UTF-16 text starts at byte 2, so 'L', the
    // eighth character, sits at 2 + 2 * 7.
    EXPECT_EQ('L', cluster[2 + 2 * 7]);
    free(p);
    disk->clean(disk);
}

TEST(ExFat, BackupSectorTwelveSectorsInMovesTheStartBack)
{
    disk_dev_t *disk = testsupport::mem_disk_new(std::vector<uint8_t>(4096));
    part_rec_t *p = new_partition(&arch_none);
    auto bs = bootsect::exfat(9, 3);
    p->part_offset = 12 * 512; // where the copy of a volume starting at sector 0 lies
    // The final 1 marks the sector as the backup copy: the start moves back 12 sectors (6144
    // bytes) to 0, and the boot sector is noted 6144 bytes in.
    ASSERT_EQ(0, recover_exFAT(disk, bs.data(), p, 0, 1));
    EXPECT_EQ(0u, p->part_offset);
    EXPECT_EQ(6144u, p->sb_offset);
    EXPECT_EQ(6144u, p->sb_size);
    EXPECT_EQ(65536ull * 512, p->part_size);
    EXPECT_EQ(0x07u, p->part_type_i386);
    EXPECT_STREQ("exFAT found using backup sector, blocksize=4096", p->info);
    // The same sector anywhere else describes a volume starting where it lies.
    reset_partition(p, &arch_none);
    p->part_offset = 1 << 20;
    ASSERT_EQ(0, recover_exFAT(disk, bs.data(), p, 0, 0));
    EXPECT_EQ(1u << 20, p->part_offset);
    EXPECT_EQ(0u, p->sb_offset);
    EXPECT_STREQ("exFAT, blocksize=4096", p->info);
    free(p);
    disk->clean(disk);
}

} // namespace
