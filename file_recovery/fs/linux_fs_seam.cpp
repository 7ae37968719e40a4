// Seam: the recognisers of the Linux file systems and volume formats are not built yet.
// Each answers "not recognised", so the dispatch and the probes that call them keep
// their order and the real recognisers replace this file without other changes.
#include "file_recovery/fs/linux_fs.h"

// Returning 1 means not recognised, so check_linux_family moves straight on to the next entry of
// its table.
int check_JFS(disk_dev_t *, part_rec_t *, int)
{
    return 1;
}

int check_rfs(disk_dev_t *, part_rec_t *, int)
{
    return 1;
}

int check_EXT2(disk_dev_t *, part_rec_t *, int)
{
    return 1;
}

int check_cramfs(disk_dev_t *, part_rec_t *, int)
{
    return 1;
}

int check_xfs(disk_dev_t *, part_rec_t *, int)
{
    return 1;
}

int check_LUKS(disk_dev_t *, part_rec_t *, int)
{
    return 1;
}

int check_btrfs(disk_dev_t *, part_rec_t *, int)
{
    return 1;
}

int check_gfs2(disk_dev_t *, part_rec_t *, int)
{
    return 1;
}

int check_ZFS(disk_dev_t *, part_rec_t *, int)
{
    return 1;
}

// Not in check_linux_family's table; its callers simply see every partition as not swap.
int check_Linux_SWAP(disk_dev_t *, part_rec_t *, int)
{
    return 1;
}

int check_LVM(disk_dev_t *, part_rec_t *, int)
{
    return 1;
}

int check_LVM2(disk_dev_t *, part_rec_t *, int)
{
    return 1;
}

// Like the other check stubs, nothing is read from the disk and the record is left untouched.
int check_MD(disk_dev_t *, part_rec_t *, int)
{
    return 1;
}

// Returns 1 without reading the buffer, so the caller's record keeps exactly what it held before
// the call.
int recover_EXT2(disk_dev_t *, const uint8_t *, part_rec_t *, int, int)
{
    return 1;
}

int recover_xfs(disk_dev_t *, const uint8_t *, part_rec_t *, int, int)
{
    return 1;
}

int recover_JFS(disk_dev_t *, const uint8_t *, part_rec_t *, int, int)
{
    return 1;
}

int recover_gfs2(disk_dev_t *, const uint8_t *, part_rec_t *, int, int)
{
    return 1;
}

int recover_rfs(disk_dev_t *, const uint8_t *, part_rec_t *, int, int)
{
    return 1;
}

int recover_cramfs(disk_dev_t *, const uint8_t *, part_rec_t *, int, int)
{
    return 1;
}

// The 8 KiB buffer its callers pass is never read.
int recover_swap(disk_dev_t *, const uint8_t *, part_rec_t *, int, int)
{
    return 1;
}

int recover_btrfs(disk_dev_t *, const uint8_t *, part_rec_t *, int, int)
{
    return 1;
}

int recover_ZFS(disk_dev_t *, const uint8_t *, part_rec_t *, int, int)
{
    return 1;
}

int recover_LUKS(disk_dev_t *, const uint8_t *, part_rec_t *, int, int)
{
    return 1;
}

int recover_LVM(disk_dev_t *, const uint8_t *, part_rec_t *, int, int)
{
    return 1;
}

int recover_LVM2(disk_dev_t *, const uint8_t *, part_rec_t *, int, int)
{
    return 1;
}

// The last of the recover stubs; every one of them answers not recognised in the same way.
int recover_MD(disk_dev_t *, const uint8_t *, part_rec_t *, int, int)
{
    return 1;
}
