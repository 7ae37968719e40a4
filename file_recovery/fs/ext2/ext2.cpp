/*
 * Recognises an ext2, ext3 or ext4 superblock, names its kind and fills a partition record from
 * it. test_EXT2 runs its checks in a fixed order and returns the code of the first one that fails.
 * check_EXT2 reads the superblock 1024 bytes into the partition, then tests it and sets the info.
 * recover_EXT2 does the same for a superblock found elsewhere and also sets the size, type codes
 * and GUID; for a backup copy it moves part_offset back to the volume's start. Block counts are
 * 64-bit only when the superblock sets the 64-bit incompat flag.
 */
#include "file_recovery/fs/ext2/ext2.h"

#include "file_recovery/disk/log.h"
#include "file_recovery/fs/fs_util.h"
#include "file_recovery/fs/linux_family.h"
#include "file_recovery/partition/fs_types.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#define EXT4_FEATURE_INCOMPAT_64BIT 0x80u
#define EXT2_LOG_BLOCK_SIZE_MAX 6u

// Without this flag the high halves at EXT2_SB_BLOCKS_COUNT_HI and EXT2_SB_FREE_BLOCKS_HI are
// ignored, whatever they hold.
static bool has_64bit_counts(const uint8_t *sb)
{
    return (le32_at(sb, EXT2_SB_FEATURE_INCOMPAT) & EXT4_FEATURE_INCOMPAT_64BIT) != 0;
}

uint64_t ext2_blocks_count(const uint8_t *sb)
{
    const uint64_t lo = le32_at(sb, EXT2_SB_BLOCKS_COUNT);
    // Example: lo 0x10 and hi 1 with the flag give 0x100000010; without the flag the result is
    // 0x10.
    return has_64bit_counts(sb) ? lo | (static_cast<uint64_t>(le32_at(sb, EXT2_SB_BLOCKS_COUNT_HI)) << 32) : lo;
}

uint64_t ext2_free_blocks_count(const uint8_t *sb)
{
    const uint64_t lo = le32_at(sb, EXT2_SB_FREE_BLOCKS);
    return has_64bit_counts(sb) ? lo | (static_cast<uint64_t>(le32_at(sb, EXT2_SB_FREE_BLOCKS_HI)) << 32) : lo;
}

// Blocks × block size, false when the product does not fit in 64 bits.
static bool ext2_volume_size(const uint8_t *sb, uint64_t *size)
{
    // Callers reach this only after the log block size has been checked to be at most 6, so shift
    // is 10 to 16. Example: with shift 16 the limit is 2^48 - 1 blocks, so 2^50 blocks is refused
    // instead of wrapping.
    const uint32_t shift = 10 + le32_at(sb, EXT2_SB_LOG_BLOCK_SIZE);
    const uint64_t blocks = ext2_blocks_count(sb);
    if (blocks > (UINT64_MAX >> shift))
        return false;
    *size = blocks << shift;
    return true;
}

// The ext4 bits are tested first, so a superblock that also carries the ext3 bit is still typed as
// ext4.
static uint32_t ext2_type(const uint8_t *sb)
{
    if ((le32_at(sb, EXT2_SB_FEATURE_RO_COMPAT) & 0x78) != 0 || (le32_at(sb, EXT2_SB_FEATURE_INCOMPAT) & 0x180) != 0)
        return UP_EXT4;
    if ((le32_at(sb, EXT2_SB_FEATURE_COMPAT) & 0x4) != 0)
        return UP_EXT3;
    return UP_EXT2;
}

// upart_type is written only after every check has passed, so a refused superblock leaves the
// partition untouched.
int test_EXT2(const uint8_t *sb, part_rec_t *partition)
{
    if (le16_at(sb, EXT2_SB_MAGIC) != EXT2_SUPER_MAGIC)
        return EXT2_BAD_MAGIC;
    if (ext2_free_blocks_count(sb) > ext2_blocks_count(sb))
        return EXT2_BAD_FREE_BLOCKS;
    if (le32_at(sb, EXT2_SB_FREE_INODES) > le32_at(sb, EXT2_SB_INODES_COUNT))
        return EXT2_BAD_FREE_INODES;
    if (le16_at(sb, EXT2_SB_ERRORS) > 3)
        return EXT2_BAD_ERRORS;
    if ((le16_at(sb, EXT2_SB_STATE) & ~0x3u) != 0)
        return EXT2_BAD_STATE;
    if (ext2_blocks_count(sb) == 0)
        return EXT2_NO_BLOCKS;
    // This check must come before any size is computed: it keeps the block size at or below 1024
    // << 6 = 65536 and keeps the shifts in ext2_volume_size and set_EXT2_info in range.
    if (le32_at(sb, EXT2_SB_LOG_BLOCK_SIZE) > EXT2_LOG_BLOCK_SIZE_MAX)
        return EXT2_BAD_LOG_BLOCK_SIZE;
    // A zero here is refused because recover_EXT2 divides by blocks per group and multiplies by
    // it.
    if (le32_at(sb, EXT2_SB_BLOCKS_PER_GROUP) == 0)
        return EXT2_BAD_SIZE;
    // A part_size of 0 means the size is unknown, so no size check is made.
    if (partition != nullptr && partition->part_size != 0) {
        // A size that does not fit in 64 bits fits in no partition either.
        uint64_t size;
        if (!ext2_volume_size(sb, &size) || partition->part_size < size)
            return EXT2_BAD_SIZE;
    }
    if (partition != nullptr)
        partition->upart_type = ext2_type(sb);
    return EXT2_OK;
}

void set_EXT2_info(const uint8_t *sb, part_rec_t *partition, int verbose)
{
    // Example: a log block size of 2 gives 1024 << 2 = 4096.
    partition->blocksize = EXT2_SUPERBLOCK_SIZE << le32_at(sb, EXT2_SB_LOG_BLOCK_SIZE);
    copy_fixed_text(partition->fs_label, sizeof(partition->fs_label), sb + EXT2_SB_VOLUME_NAME, 16);
    const uint32_t type = ext2_type(sb);
    const char *name = type == UP_EXT4 ? "ext4" : type == UP_EXT3 ? "ext3" : "ext2";
    const uint32_t ro_compat = le32_at(sb, EXT2_SB_FEATURE_RO_COMPAT);
    const uint32_t incompat = le32_at(sb, EXT2_SB_FEATURE_INCOMPAT);
    const uint16_t group = le16_at(sb, EXT2_SB_BLOCK_GROUP_NR);
    // Example: ext4 with ro_compat bits 0x1 and 0x2 set and group 0 gives "ext4 blocksize=4096
    // Large_file Sparse_SB".
    snprintf(partition->info, sizeof(partition->info), "%s blocksize=%u%s%s%s%s%s", name, partition->blocksize,
             (ro_compat & 0x2) != 0 ? " Large_file" : "", (ro_compat & 0x1) != 0 ? " Sparse_SB" : "",
             (incompat & 0x4) != 0 ? " Recover" : "", (incompat & 0x8) != 0 ? " Journal_dev" : "",
             group != 0 ? " Backup_SB" : "");
    // A nonzero group number means this superblock is a backup copy.
    if (group != 0 && verbose > 0)
        log_message(LOG_LEVEL_WARNING, "\nblock_group_nr %u\n", group);
}

int check_EXT2(disk_dev_t *disk, part_rec_t *partition, int verbose)
{
    uint8_t sb[EXT2_SUPERBLOCK_SIZE];
    // A failed read and a refused superblock both give 1.
    if (!disk_read_exact(disk, sb, sizeof(sb), partition->part_offset + 1024))
        return 1;
    if (test_EXT2(sb, partition) != EXT2_OK)
        return 1;
    set_EXT2_info(sb, partition, verbose);
    return 0;
}

// The first test, without the partition, checks the fields before ext2_volume_size relies on them.
// The second test, with the partition, checks the fit and sets upart_type.
int recover_EXT2(disk_dev_t *, const uint8_t *sb, part_rec_t *partition, int verbose, int)
{
    if (partition == nullptr)
        return test_EXT2(sb, nullptr) == EXT2_OK ? 0 : 1;
    uint64_t size;
    if (test_EXT2(sb, nullptr) != EXT2_OK || !ext2_volume_size(sb, &size) || test_EXT2(sb, partition) != EXT2_OK)
        return 1;
    const uint32_t blocksize = EXT2_SUPERBLOCK_SIZE << le32_at(sb, EXT2_SB_LOG_BLOCK_SIZE);
    const uint32_t blocks_per_group = le32_at(sb, EXT2_SB_BLOCKS_PER_GROUP);
    const uint64_t blocks = ext2_blocks_count(sb);
    const uint16_t group = le16_at(sb, EXT2_SB_BLOCK_GROUP_NR);
    if (verbose > 0) {
        const uint64_t first = le32_at(sb, EXT2_SB_FIRST_DATA_BLOCK);
        // Rounds up the blocks after the first data block to whole groups. Example: 8192 blocks,
        // first 1, 8192 per group gives (8191 + 8191) / 8192 = 1.
        const uint64_t groups = blocks > first ? (blocks - first + blocks_per_group - 1) / blocks_per_group : 0;
        log_message(LOG_LEVEL_INFO,
                    "recover_EXT2: s_block_group_nr=%u/%" PRIu64 ", s_mnt_count=%u/%u, s_blocks_per_group=%u, "
                    "s_inodes_per_group=%u\n",
                    group, groups, le16_at(sb, EXT2_SB_MNT_COUNT), le16_at(sb, EXT2_SB_MAX_MNT_COUNT), blocks_per_group,
                    le32_at(sb, EXT2_SB_INODES_PER_GROUP));
        log_message(LOG_LEVEL_INFO, "recover_EXT2: s_blocksize=%u\n", blocksize);
        log_message(LOG_LEVEL_INFO, "recover_EXT2: s_blocks_count %" PRIu64 "\n", blocks);
        log_message(LOG_LEVEL_INFO, "recover_EXT2: part_size %" PRIu64 "\n", size);
    }
    partition->sb_offset = 0;
    // Example: group 1, 32768 blocks per group, first data block 0 and 4096-byte blocks give block
    // 32768 and an offset of 134217728 bytes, which is subtracted from part_offset.
    if (group != 0) {
        // A backup lies at the first block of its group; the volume starts that far
        // before it, never before the disk's first byte.
        const uint64_t block = static_cast<uint64_t>(group) * blocks_per_group + le32_at(sb, EXT2_SB_FIRST_DATA_BLOCK);
        uint64_t offset;
        if (__builtin_mul_overflow(block, static_cast<uint64_t>(blocksize), &offset) || offset > partition->part_offset) {
            log_message(LOG_LEVEL_ERROR, "recover_EXT2: part_offset problem\n");
            return 1;
        }
        partition->sb_offset = offset;
        partition->part_offset -= offset;
        log_message(LOG_LEVEL_WARNING, "recover_EXT2: \"e2fsck -b %" PRIu64 " -B %u device\" may be needed\n", block,
                    blocksize);
    }
    // Replaces any earlier size with the superblock's own.
    partition->part_size = size;
    set_linux_type_codes(partition);
    memcpy(partition->part_guid.bytes, sb + EXT2_SB_UUID, 16);
    partition->sb_primary_offset = 1024;
    partition->sb_size = EXT2_SUPERBLOCK_SIZE;
    // Runs last, so the info text reflects the final blocksize and label.
    set_EXT2_info(sb, partition, verbose);
    return 0;
}
