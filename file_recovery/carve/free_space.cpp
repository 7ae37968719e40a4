#include "file_recovery/carve/free_space.h"

#include "file_recovery/fs/fs_types.h"

uint32_t free_space_reduce(disk_dev_t *disk, const part_rec_t *partition)
{
    switch (partition->upart_type) {
    case UP_EXFAT:
        return exfat_remove_used_space(disk, partition);
    case UP_FAT12:
    case UP_FAT16:
    case UP_FAT32:
        return fat_remove_used_space(disk, partition);
    case UP_NTFS:
        return ntfs_remove_used_space(disk, partition);
    default:
        return 0;
    }
}
