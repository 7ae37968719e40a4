// Seam: the recognisers of the Unix, Apple and other file systems are not built yet.
// Each answers "not recognised", so the dispatch and the probes that call them keep
// their order and the real recognisers replace this file without other changes.
#include "file_recovery/fs/unix_fs.h"

int check_HFS(disk_dev_t *, part_rec_t *, int)
{
    return 1;
}

int check_HFSP(disk_dev_t *, part_rec_t *, int)
{
    return 1;
}

int check_ufs(disk_dev_t *, part_rec_t *, int)
{
    return 1;
}

int check_BSD(disk_dev_t *, part_rec_t *, int, unsigned int)
{
    return 1;
}

int check_sysv(disk_dev_t *, part_rec_t *, int)
{
    return 1;
}

int check_sun_i386(disk_dev_t *, part_rec_t *, int)
{
    return 1;
}

int check_HPFS(disk_dev_t *, part_rec_t *, int)
{
    return 1;
}

int check_BeFS(disk_dev_t *, part_rec_t *, int)
{
    return 1;
}

int check_VMFS(disk_dev_t *, part_rec_t *, int)
{
    return 1;
}

int check_WBFS(disk_dev_t *, part_rec_t *, int)
{
    return 1;
}

int check_ISO(disk_dev_t *, part_rec_t *, int)
{
    return 1;
}

int check_netware(disk_dev_t *, part_rec_t *, int)
{
    return 1;
}

int recover_HFS(disk_dev_t *, const uint8_t *, part_rec_t *, int, int)
{
    return 1;
}

int recover_HFSP(disk_dev_t *, const uint8_t *, part_rec_t *, int, int)
{
    return 1;
}

int recover_ufs(disk_dev_t *, const uint8_t *, part_rec_t *, int, int)
{
    return 1;
}

int recover_BSD(disk_dev_t *, const uint8_t *, part_rec_t *, int, int)
{
    return 1;
}

int recover_sysv(disk_dev_t *, const uint8_t *, part_rec_t *, int, int)
{
    return 1;
}

int recover_sun_i386(disk_dev_t *, const uint8_t *, part_rec_t *, int, int)
{
    return 1;
}

int recover_HPFS(disk_dev_t *, const uint8_t *, part_rec_t *, int, int)
{
    return 1;
}

int recover_BeFS(disk_dev_t *, const uint8_t *, part_rec_t *, int, int)
{
    return 1;
}

int recover_VMFS(disk_dev_t *, const uint8_t *, part_rec_t *, int, int)
{
    return 1;
}

int recover_WBFS(disk_dev_t *, const uint8_t *, part_rec_t *, int, int)
{
    return 1;
}

int recover_ISO(disk_dev_t *, const uint8_t *, part_rec_t *, int, int)
{
    return 1;
}

int recover_netware(disk_dev_t *, const uint8_t *, part_rec_t *, int, int)
{
    return 1;
}
