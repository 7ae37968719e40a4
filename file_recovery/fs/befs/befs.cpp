/*
 * Recognises a BeFS superblock in the sector 512 bytes into a candidate volume. check_BeFS reads
 * that sector itself, while recover_BeFS is handed it. Both pass it through test_BeFS before
 * set_BeFS_info fills in the block size, label and info text. recover_BeFS also gives the volume
 * its size, which is the block count times the block size.
 */
#include "file_recovery/fs/befs/befs.h"

#include "file_recovery/fs/fs_util.h"
#include "file_recovery/partition/fs_types.h"

#include <cstdio>

enum : uint32_t {
    BEFS_NAME = 0, // 32 bytes
    BEFS_SB_MAGIC1 = 32,
    BEFS_BLOCK_SHIFT = 44,
    BEFS_NUM_BLOCKS = 48,
    BEFS_SB_MAGIC2 = 68,
    BEFS_SB_MAGIC3 = 112,
};

#define BEFS_MAGIC2 0xDD121031u
#define BEFS_MAGIC3 0x15B6830Eu

// The block size is 1 << the shift; a shift of 32 or more is no BeFS.
static int test_BeFS(const uint8_t *sb, part_rec_t *partition)
{
    if (le32_at(sb, BEFS_SB_MAGIC1) != BEFS_MAGIC1 || le32_at(sb, BEFS_SB_MAGIC2) != BEFS_MAGIC2 ||
        le32_at(sb, BEFS_SB_MAGIC3) != BEFS_MAGIC3 || le32_at(sb, BEFS_BLOCK_SHIFT) >= 32)
        return 1;
    partition->upart_type = UP_BEOS;
    return 0;
}

static void set_BeFS_info(const uint8_t *sb, part_rec_t *partition)
{
    // test_BeFS has already kept the shift below 32, so this 32-bit shift is defined.
    partition->blocksize = 1u << le32_at(sb, BEFS_BLOCK_SHIFT);
    copy_fixed_text(partition->fs_label, sizeof(partition->fs_label), sb + BEFS_NAME, 32);
    snprintf(partition->info, sizeof(partition->info), "BeFS blocksize=%u", partition->blocksize);
}

int check_BeFS(disk_dev_t *disk, part_rec_t *partition, int)
{
    uint8_t sb[512];
    if (!disk_read_exact(disk, sb, sizeof(sb), partition->part_offset + 512) || test_BeFS(sb, partition) != 0)
        return 1;
    set_BeFS_info(sb, partition);
    return 0;
}

int recover_BeFS(disk_dev_t *, const uint8_t *sb, part_rec_t *partition, int, int)
{
    // The shift is tested here as well because UINT64_MAX >> shift below uses it before test_BeFS
    // runs, and a shift of 64 or more would be undefined.
    if (le32_at(sb, BEFS_BLOCK_SHIFT) >= 32)
        return 1;
    const uint32_t shift = le32_at(sb, BEFS_BLOCK_SHIFT);
    const uint64_t blocks = le64_at(sb, BEFS_NUM_BLOCKS);
    // Blocks whose byte count does not fit in 64 bits are no BeFS.
    if (blocks > (UINT64_MAX >> shift) || test_BeFS(sb, partition) != 0)
        return 1;
    // With a shift of 12 and 1000 blocks, part_size is 4096 * 1000 = 4096000 bytes.
    partition->part_size = blocks << shift;
    partition->part_type_i386 = 0xEB;
    set_BeFS_info(sb, partition);
    return 0;
}
