/*
 * Recognises Netware partitions by a marker text at byte 1 of the first sector. check_netware
 * reads that sector from the disk, while recover_netware takes the search's sector and sets the
 * size, the i386 type code, and an empty label and info.
 */
#include "file_recovery/fs/netware/netware.h"

#include "file_recovery/fs/fs_util.h"
#include "file_recovery/partition/fs_types.h"

static int test_netware(const uint8_t *sector, part_rec_t *partition)
{
    if (!text_at(sector, 1, "Nw_PaRtItIoN"))
        return 1;
    partition->upart_type = UP_NETWARE;
    return 0;
}

int check_netware(disk_dev_t *disk, part_rec_t *partition, int)
{
    uint8_t sector[512];
    if (!disk_read_exact(disk, sector, sizeof(sector), partition->part_offset))
        return 1;
    return test_netware(sector, partition);
}

int recover_netware(disk_dev_t *disk, const uint8_t *sector, part_rec_t *partition, int, int)
{
    if (test_netware(sector, partition) != 0)
        return 1;
    partition->part_size = static_cast<uint64_t>(le32_at(sector, 20)) * disk->sector_size;
    partition->part_type_i386 = 0x65;
    partition->fs_label[0] = '\0';
    partition->info[0] = '\0';
    return 0;
}
