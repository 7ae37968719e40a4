/*
 * Recognizes a cramfs superblock by the little-endian magic in its first word and fills the
 * partition record from it. check_cramfs reads a 512-byte sector at the partition's start plus
 * 512, then at the start itself, and takes the first one that tests good. recover_cramfs tests a
 * superblock already read, then also sets the size and the Linux type codes.
 */
#include "file_recovery/fs/cramfs/cramfs.h"

#include "file_recovery/disk/log.h"
#include "file_recovery/fs/fs_util.h"
#include "file_recovery/fs/linux_family.h"
#include "file_recovery/partition/fs_types.h"

#include <cstring>
#include <initializer_list>

enum : uint32_t {
    CRAMFS_SB_SIZE = 4,
    CRAMFS_SB_NAME = 48,
};

// Returns 0 on a match and 1 otherwise; a match also sets the partition's type, so callers need no
// separate step for it.
static int test_cramfs(const uint8_t *sb, part_rec_t *partition)
{
    if (le32_at(sb, 0) != CRAMFS_MAGIC)
        return 1;
    partition->upart_type = UP_CRAMFS;
    return 0;
}

static void set_cramfs_info(const uint8_t *sb, part_rec_t *partition)
{
    copy_fixed_text(partition->fs_label, sizeof(partition->fs_label), sb + CRAMFS_SB_NAME, 16);
    strcpy(partition->info, "cramfs");
}

int check_cramfs(disk_dev_t *disk, part_rec_t *partition, int)
{
    // An image made for booting keeps its first 512 bytes free.
    uint8_t sb[512];
    for (uint64_t place : {512ull, 0ull}) {
        if (disk_read_exact(disk, sb, sizeof(sb), partition->part_offset + place) && test_cramfs(sb, partition) == 0) {
            set_cramfs_info(sb, partition);
            return 0;
        }
    }
    return 1;
}

int recover_cramfs(disk_dev_t *, const uint8_t *sb, part_rec_t *partition, int verbose, int)
{
    if (test_cramfs(sb, partition) != 0)
        return 1;
    if (verbose > 0)
        log_message(LOG_LEVEL_TRACE, "\nrecover_cramfs\n");
    // part_size takes the superblock's 32-bit size word as it stands, with no scaling.
    partition->part_size = le32_at(sb, CRAMFS_SB_SIZE);
    set_linux_type_codes(partition);
    set_cramfs_info(sb, partition);
    return 0;
}
