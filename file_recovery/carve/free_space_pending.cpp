// Until the readers of the FAT, the exFAT bitmap and the NTFS $Bitmap are written,
// nothing is reduced: the pass searches the whole partition with a detected block size.
#include "file_recovery/carve/free_space.h"

uint32_t fat_remove_used_space(disk_dev_t *, const part_rec_t *)
{
    return 0;
}

uint32_t exfat_remove_used_space(disk_dev_t *, const part_rec_t *)
{
    return 0;
}

uint32_t ntfs_remove_used_space(disk_dev_t *, const part_rec_t *)
{
    return 0;
}
