/*
 * Feeds hand-made first sectors to the search probes and checks what each probe fills into a
 * partition record or returns. Each test gets a zeroed 1 MiB in-memory disk, a fresh record and a
 * zeroed buffer of SEARCH_BUFFER_SIZE bytes from the fixture. The tests expect a probe to return 1
 * when it recognises the buffer, 0 when it does not, and -1 when one of its own reads comes back
 * short. A recognised volume is checked through upart_type, part_size and the label or info text.
 */
#include "file_recovery/fs/boot_sectors.h"

#include "file_recovery/partition/fs_types.h"
#include "file_recovery/partition/part_list.h"
#include "file_recovery/tables/part_tables.h"
#include "file_recovery/tables/search_probes.h"
#include "support/mem_disk.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct ProbeFixture : ::testing::Test {
    disk_dev_t *disk = testsupport::mem_disk_new(std::vector<uint8_t>(1 << 20));
    part_rec_t *part = new_partition(&arch_none);
    std::vector<uint8_t> buffer = std::vector<uint8_t>(SEARCH_BUFFER_SIZE, 0);
    // Both are released after every test, so no state carries over from one test's record or disk
    // to the next.
    void TearDown() override
    {
        free(part);
        disk->clean(disk);
    }
};

TEST_F(ProbeFixture, IncompleteSwapSignatureDoesNotHideAFatVolume)
{
    auto bs = bootsect::fat(20000, bootsect::fat_layout::fat12_16);
    std::copy(bs.begin(), bs.end(), buffer.begin());
    // Only these four bytes are added on top of a valid FAT boot sector, and the FAT result must
    // still come out.
    memcpy(buffer.data() + 4086, "SWAP", 4);
    EXPECT_EQ(1, search_type_0(buffer.data(), disk, part, 0));
    EXPECT_EQ(UP_FAT16, part->upart_type);
    EXPECT_EQ(512ull * 20545, part->part_size);
    EXPECT_STREQ("TESTLABEL", part->fs_label);
}

TEST_F(ProbeFixture, FatxFill)
{
    memcpy(buffer.data(), "FATX", 4);
    // The 32-bit value 1000 at byte 8 becomes the size 1000 × 512 = 512000 bytes asserted below.
    bootsect::put32(buffer, 8, 1000);
    EXPECT_EQ(1, search_type_0(buffer.data(), disk, part, 0));
    EXPECT_EQ(UP_FATX, part->upart_type);
    EXPECT_EQ(1u, part->part_type_xbox);
    EXPECT_EQ(512000u, part->part_size);
    EXPECT_STREQ("FATX", part->info);
}

TEST_F(ProbeFixture, Os2MultibootFillAfterTheFatTestRefuses)
{
    auto bs = bootsect::fat(20000, bootsect::fat_layout::fat12_16);
    bs[16] = 0; // no FAT copies: not FAT
    memcpy(bs.data() + 54, "FAT     ", 8);
    std::copy(bs.begin(), bs.end(), buffer.begin());
    // Seeded with text so the final check shows that the multiboot fill clears info rather than
    // leaving the old value.
    strcpy(part->info, "stale");
    EXPECT_EQ(1, search_type_0(buffer.data(), disk, part, 0));
    EXPECT_EQ(UP_OS2MB, part->upart_type);
    EXPECT_EQ(0x0Au, part->part_type_i386);
    EXPECT_EQ(255ull * 63 * 512, part->part_size); // one cylinder
    EXPECT_STREQ("", part->info);
}

TEST_F(ProbeFixture, NothingRecognisedAndShortReads)
{
    EXPECT_EQ(0, search_type_0(buffer.data(), disk, part, 0));
    EXPECT_EQ(0, search_type_1(buffer.data(), disk, part, 0));
    EXPECT_EQ(0, search_type_2(buffer.data(), disk, part, 0));
    EXPECT_EQ(0, search_type_8(buffer.data(), disk, part, 0));
    EXPECT_EQ(0, search_type_128(buffer.data(), disk, part, 0));
    // Past the 1 MiB disk the probes' own reads come back short.
    EXPECT_EQ(-1, search_type_2048(buffer.data(), disk, part, 0));
    // Starts 4096 bytes before the end of the 1 MiB disk, so these probes' reads beyond the start
    // run past the end.
    part->part_offset = (1 << 20) - 4096;
    EXPECT_EQ(-1, search_type_8(buffer.data(), disk, part, 0));
    EXPECT_EQ(-1, search_type_16(buffer.data(), disk, part, 0));
    part->part_offset = 1 << 20;
    EXPECT_EQ(-1, search_FAT_backup(disk, buffer.data(), part, 0));
    EXPECT_EQ(-1, search_NTFS_backup(disk, buffer.data(), part, 0));
    EXPECT_EQ(-1, search_HFS_backup(disk, buffer.data(), part, 0));
}

} // namespace
