/*
 * Backup probes read the copy at the record's part_offset and hand it to the format's recogniser
 * with its last argument set to 1. A failed read returns -1 before anything is examined, a
 * recognised copy returns 1 and anything else 0. The boot-sector formats share one helper, while
 * HFS reads 1024 bytes and writes a note into the record's info text.
 */
#include "file_recovery/tables/search_probes.h"

#include "file_recovery/fs/exfat/exfat.h"
#include "file_recovery/fs/fat/fat.h"
#include "file_recovery/fs/fs_util.h"
#include "file_recovery/fs/hfs/hfs.h"
#include "file_recovery/fs/ntfs/ntfs.h"

#include <cstdio>

// A boot-sector copy at the candidate, handed to its recogniser as a backup.
static int boot_sector_backup(disk_dev_t *disk, uint8_t *buffer, part_rec_t *partition, int verbose,
                              int (*recover)(disk_dev_t *, const uint8_t *, part_rec_t *, int, int))
{
    if (!disk_read_exact(disk, buffer, 512, partition->part_offset))
        return -1;
    // The boot signature must be present before the recogniser is called at all.
    return has_boot_signature(buffer) && recover(disk, buffer, partition, verbose, 1) == 0 ? 1 : 0;
}

int search_FAT_backup(disk_dev_t *disk, uint8_t *buffer, part_rec_t *partition, int verbose)
{
    return boot_sector_backup(disk, buffer, partition, verbose, recover_FAT);
}

int search_exFAT_backup(disk_dev_t *disk, uint8_t *buffer, part_rec_t *partition, int verbose)
{
    return boot_sector_backup(disk, buffer, partition, verbose, recover_exFAT);
}

int search_NTFS_backup(disk_dev_t *disk, uint8_t *buffer, part_rec_t *partition, int verbose)
{
    return boot_sector_backup(disk, buffer, partition, verbose, recover_NTFS);
}

int search_HFS_backup(disk_dev_t *disk, uint8_t *buffer, part_rec_t *partition, int verbose)
{
    if (!disk_read_exact(disk, buffer, 1024, partition->part_offset))
        return -1;
    // HFS is tried before HFS+, so a copy that passes both tests is reported as HFS.
    if (buffer[0] == 'B' && buffer[1] == 'D' && recover_HFS(disk, buffer, partition, verbose, 1) == 0) {
        snprintf(partition->info, sizeof(partition->info), "HFS found using backup sector!");
        return 1;
    }
    if ((be16_at(buffer, 2) == 4 || be16_at(buffer, 2) == 5) && recover_HFSP(disk, buffer, partition, verbose, 1) == 0) {
        snprintf(partition->info, sizeof(partition->info), "HFS+ found using backup sector!");
        return 1;
    }
    return 0;
}
