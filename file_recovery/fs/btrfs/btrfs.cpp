/*
 * Recognises a btrfs superblock 64 KiB into a candidate volume by its magic text and a nonzero
 * device sector size, then fills in the block size, label and info text. check_btrfs reads the
 * 4096 bytes itself. recover_btrfs is handed them and also records the volume's size, the Linux
 * type codes, the filesystem id as the partition GUID, and where the superblock lies and how long
 * it is.
 */
#include "file_recovery/fs/btrfs/btrfs.h"

#include "file_recovery/disk/log.h"
#include "file_recovery/fs/fs_util.h"
#include "file_recovery/fs/linux_family.h"
#include "file_recovery/partition/fs_types.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

enum : uint32_t {
    BTRFS_SB_FSID = 32,
    BTRFS_SB_BYTENR = 48, // the superblock's own byte offset on its device
    BTRFS_SB_MAGIC = 64,
    BTRFS_SB_DEV_TOTAL_BYTES = 209, // in the device item
    BTRFS_SB_DEV_SECTOR_SIZE = 233,
    BTRFS_SB_LABEL = 299, // 256 bytes
};

static int test_btrfs(const uint8_t *sb, part_rec_t *partition)
{
    // A zero sector size is refused, so the blocksize taken from it is never left 0.
    if (!text_at(sb, BTRFS_SB_MAGIC, "_BHRfS_M") || le32_at(sb, BTRFS_SB_DEV_SECTOR_SIZE) == 0)
        return 1;
    partition->upart_type = UP_BTRFS;
    return 0;
}

static void set_btrfs_info(const uint8_t *sb, part_rec_t *partition)
{
    partition->blocksize = le32_at(sb, BTRFS_SB_DEV_SECTOR_SIZE);
    copy_fixed_text(partition->fs_label, sizeof(partition->fs_label), sb + BTRFS_SB_LABEL, 256);
    // The primary copy says it lies 64 KiB into its device; the others lie further.
    snprintf(partition->info, sizeof(partition->info), "btrfs blocksize=%u%s", partition->blocksize,
             le64_at(sb, BTRFS_SB_BYTENR) != BTRFS_SUPERBLOCK_OFFSET ? " Backup superblock" : "");
}

int check_btrfs(disk_dev_t *disk, part_rec_t *partition, int)
{
    uint8_t sb[BTRFS_SUPERBLOCK_SIZE];
    if (!disk_read_exact(disk, sb, sizeof(sb), partition->part_offset + BTRFS_SUPERBLOCK_OFFSET) ||
        test_btrfs(sb, partition) != 0)
        return 1;
    set_btrfs_info(sb, partition);
    return 0;
}

int recover_btrfs(disk_dev_t *, const uint8_t *sb, part_rec_t *partition, int verbose, int)
{
    if (test_btrfs(sb, partition) != 0)
        return 1;
    // The device item's total byte count is taken as the volume's size.
    partition->part_size = le64_at(sb, BTRFS_SB_DEV_TOTAL_BYTES);
    if (verbose > 0)
        log_message(LOG_LEVEL_INFO, "recover_btrfs: part_size %" PRIu64 "\n", partition->part_size);
    set_linux_type_codes(partition);
    // The 16-byte filesystem id becomes the partition GUID.
    memcpy(partition->part_guid.bytes, sb + BTRFS_SB_FSID, 16);
    partition->sb_primary_offset = BTRFS_SUPERBLOCK_OFFSET;
    partition->sb_size = BTRFS_SUPERBLOCK_SIZE;
    set_btrfs_info(sb, partition);
    return 0;
}
