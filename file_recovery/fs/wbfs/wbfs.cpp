/*
 * Recognises a WBFS volume by the text WBFS at its first byte, and on recovery sizes it from the
 * sector count and the shift held in that head.
 */
#include "file_recovery/fs/wbfs/wbfs.h"

#include "file_recovery/fs/fs_util.h"
#include "file_recovery/partition/fs_types.h"

#include <cstring>

enum : uint32_t {
    WBFS_SECTORS = 4, // big-endian
    WBFS_SECTOR_SHIFT = 8,
};

static int test_WBFS(const uint8_t *head, part_rec_t *partition)
{
    if (!text_at(head, 0, "WBFS"))
        return 1;
    partition->upart_type = UP_WBFS;
    strcpy(partition->info, "WBFS");
    return 0;
}

int check_WBFS(disk_dev_t *disk, part_rec_t *partition, int)
{
    uint8_t head[WBFS_HEAD_SIZE];
    if (!disk_read_exact(disk, head, sizeof(head), partition->part_offset))
        return 1;
    return test_WBFS(head, partition);
}

int recover_WBFS(disk_dev_t *, const uint8_t *head, part_rec_t *partition, int, int)
{
    // Sectors << their size's shift; a shift that loses bits of the count is no WBFS.
    const uint64_t sectors = be32_at(head, WBFS_SECTORS);
    const uint32_t shift = head[WBFS_SECTOR_SHIFT];
    // The shift and overflow checks come before test_WBFS, so a head they reject leaves the
    // partition untouched. Example: 0x100000 sectors with a shift of 9 give 512 MiB.
    if (shift >= 64 || sectors > (UINT64_MAX >> shift) || test_WBFS(head, partition) != 0)
        return 1;
    partition->part_size = sectors << shift;
    partition->part_type_i386 = 0x07;
    partition->blocksize = 0;
    partition->sb_primary_offset = 0;
    partition->sb_offset = 0;
    return 0;
}
