/*
 * Recognises an XFS superblock at the volume's first byte and fills the partition record from it.
 * test_xfs checks the magic and that the sector, block and inode sizes each equal 1 shifted by
 * their log fields, then picks the type from the version's low four bits; set_xfs_info then sets
 * the block size, the label and a description chosen by that type. check_xfs reads the 512 bytes
 * itself; recover_xfs works on a given buffer and also sets the size and the volume's UUID.
 */
#include "file_recovery/fs/xfs/xfs.h"

#include "file_recovery/disk/log.h"
#include "file_recovery/fs/fs_util.h"
#include "file_recovery/fs/linux_family.h"
#include "file_recovery/partition/fs_types.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

// Superblock fields (big-endian).
enum : uint32_t {
    XFS_SB_BLOCKSIZE = 4,
    XFS_SB_DBLOCKS = 8,
    XFS_SB_UUID = 32,
    XFS_SB_VERSIONNUM = 100,
    XFS_SB_SECTSIZE = 102,
    XFS_SB_INODESIZE = 104,
    XFS_SB_FNAME = 108,
    XFS_SB_BLOCKLOG = 120,
    XFS_SB_SECTLOG = 121,
    XFS_SB_INODELOG = 122,
};

// 1 << log equals the field; a log of 32 or more (an undefined shift) never does.
static bool matches_log(uint32_t value, uint8_t log)
{
    return log < 32 && value == (1u << log);
}

int test_xfs(disk_dev_t *disk, const uint8_t *sb, part_rec_t *partition, int verbose)
{
    // Example: a block size of 4096 passes only with a block log of 12, a sector size of 512 only
    // with a sector log of 9.
    if (!text_at(sb, 0, "XFSB") || !matches_log(be16_at(sb, XFS_SB_SECTSIZE), sb[XFS_SB_SECTLOG]) ||
        !matches_log(be32_at(sb, XFS_SB_BLOCKSIZE), sb[XFS_SB_BLOCKLOG]) ||
        !matches_log(be16_at(sb, XFS_SB_INODESIZE), sb[XFS_SB_INODELOG]))
        return 1;
    // Only the low four bits of the version pick the type; any other value is logged and taken as
    // the newest type, so the volume still counts as XFS.
    switch (be16_at(sb, XFS_SB_VERSIONNUM) & 0xF) {
    case 1:
        partition->upart_type = UP_XFS;
        break;
    case 2:
        partition->upart_type = UP_XFS2;
        break;
    case 3:
        partition->upart_type = UP_XFS3;
        break;
    case 4:
        partition->upart_type = UP_XFS4;
        break;
    default:
        log_message(LOG_LEVEL_ERROR, "Unknown XFS version %x\n", be16_at(sb, XFS_SB_VERSIONNUM) & 0xF);
        partition->upart_type = UP_XFS4;
        break;
    }
    if (verbose > 0)
        log_marker_at(disk, partition, "XFS Marker");
    return 0;
}

void set_xfs_info(const uint8_t *sb, part_rec_t *partition)
{
    partition->blocksize = be32_at(sb, XFS_SB_BLOCKSIZE);
    // The label is the 12 bytes at byte 108.
    copy_fixed_text(partition->fs_label, sizeof(partition->fs_label), sb + XFS_SB_FNAME, 12);
    const char *format = "XFS 6.2+ - bitmap version blocksize=%u";
    if (partition->upart_type == UP_XFS)
        format = "XFS <=6.1 blocksize=%u";
    else if (partition->upart_type == UP_XFS2)
        format = "XFS 6.2 - attributes blocksize=%u";
    else if (partition->upart_type == UP_XFS3)
        format = "XFS 6.2 - new inode version blocksize=%u";
    snprintf(partition->info, sizeof(partition->info), format, partition->blocksize);
}

int check_xfs(disk_dev_t *disk, part_rec_t *partition, int verbose)
{
    uint8_t sb[512];
    if (!disk_read_exact(disk, sb, sizeof(sb), partition->part_offset) ||
        test_xfs(disk, sb, partition, verbose) != 0)
        return 1;
    set_xfs_info(sb, partition);
    return 0;
}

int recover_xfs(disk_dev_t *disk, const uint8_t *sb, part_rec_t *partition, int verbose, int)
{
    uint64_t size;
    // The size is data blocks times block size; a product past 64 bits rejects the candidate
    // before test_xfs touches the partition.
    if (__builtin_mul_overflow(be64_at(sb, XFS_SB_DBLOCKS), static_cast<uint64_t>(be32_at(sb, XFS_SB_BLOCKSIZE)),
                               &size) ||
        test_xfs(disk, sb, partition, verbose) != 0)
        return 1;
    if (verbose > 0)
        log_message(LOG_LEVEL_INFO, "\nrecover_xfs\n");
    partition->part_size = size;
    set_linux_type_codes(partition);
    memcpy(partition->part_guid.bytes, sb + XFS_SB_UUID, 16);
    set_xfs_info(sb, partition);
    return 0;
}
