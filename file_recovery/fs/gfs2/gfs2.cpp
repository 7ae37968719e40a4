#include "file_recovery/fs/gfs2/gfs2.h"

#include "file_recovery/fs/fs_util.h"
#include "file_recovery/partition/fs_types.h"

#define GFS2_MAGIC 0x01161970u
#define GFS2_FORMAT_SB 100u

static int test_gfs2(const uint8_t *sb, part_rec_t *partition)
{
    // The meta header: magic, type, padding, then the format at 16.
    if (be32_at(sb, 0) != GFS2_MAGIC || be32_at(sb, 16) != GFS2_FORMAT_SB)
        return 1;
    partition->upart_type = UP_GFS2;
    return 0;
}

int check_gfs2(disk_dev_t *disk, part_rec_t *partition, int)
{
    uint8_t sb[512];
    if (!disk_read_exact(disk, sb, sizeof(sb), partition->part_offset + 65536) || test_gfs2(sb, partition) != 0)
        return 1;
    partition->info[0] = '\0';
    return 0;
}

int recover_gfs2(disk_dev_t *disk, const uint8_t *sb, part_rec_t *partition, int, int)
{
    if (test_gfs2(sb, partition) != 0)
        return 1;
    // The superblock does not say how big the volume is.
    partition->part_size = disk->sector_size;
    partition->info[0] = '\0';
    partition->part_type_i386 = 0x83;
    return 0;
}
