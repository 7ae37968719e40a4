/*
 * Tries the Linux-family recognisers one after another until one claims the partition, and sets
 * the table type codes that every Linux file system found by a search shares.
 */
#include "file_recovery/fs/linux_family.h"

#include "file_recovery/fs/btrfs/btrfs.h"
#include "file_recovery/fs/cramfs/cramfs.h"
#include "file_recovery/fs/ext2/ext2.h"
#include "file_recovery/fs/fs_util.h"
#include "file_recovery/fs/gfs2/gfs2.h"
#include "file_recovery/fs/jfs/jfs.h"
#include "file_recovery/fs/luks/luks.h"
#include "file_recovery/fs/reiser/reiser.h"
#include "file_recovery/fs/xfs/xfs.h"
#include "file_recovery/fs/zfs/zfs.h"

int check_linux_family(disk_dev_t *disk, part_rec_t *partition, int verbose)
{
    // The order decides which recogniser wins when two could match, because the first 0 ends the
    // loop and no later check runs.
    static int (*const checks[])(disk_dev_t *, part_rec_t *, int) = {
        check_JFS, check_rfs, check_EXT2, check_cramfs, check_xfs, check_LUKS, check_btrfs, check_gfs2, check_ZFS};
    for (auto check : checks)
        if (check(disk, partition, verbose) == 0)
            return 0;
    return 1;
}

void set_linux_type_codes(part_rec_t *partition)
{
    partition->part_type_i386 = 0x83;
    partition->part_type_mac = 0x83;
    partition->part_type_sun = 0x83;
    partition->part_type_gpt = GPT_ENT_TYPE_BASIC_DATA;
}
