// Seam: the NTFS folder context (through the NTFS library) is not built yet. Opening
// answers "cannot be opened", so the dispatch keeps its order (an Intel 0x07 partition
// falls back to exFAT) and the real opener replaces this file without other changes.
#include "file_recovery/fs/ntfs_dir.h"

int ntfs_dir_open(disk_dev_t *, const part_rec_t *, dir_ctx_t *, int)
{
    return -1;
}
