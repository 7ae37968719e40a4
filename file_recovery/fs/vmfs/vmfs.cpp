/*
 * Recognises a VMFS volume by its magic and a version of at most 20 at the start of the 1024-byte
 * header found 1 MiB into the candidate, and on recovery takes the volume's size from that header.
 */
#include "file_recovery/fs/vmfs/vmfs.h"

#include "file_recovery/disk/log.h"
#include "file_recovery/fs/fs_util.h"
#include "file_recovery/partition/fs_types.h"

#include <cinttypes>
#include <cstdio>

#define VMFS_VERSION_MAX 20u

static int test_VMFS(const uint8_t *header, part_rec_t *partition)
{
    if (le32_at(header, 0) != VMFS_MAGIC || le32_at(header, 4) > VMFS_VERSION_MAX)
        return 1;
    partition->upart_type = UP_VMFS;
    snprintf(partition->info, sizeof(partition->info), "VMFS %" PRIu32, le32_at(header, 4));
    return 0;
}

int check_VMFS(disk_dev_t *disk, part_rec_t *partition, int)
{
    uint8_t header[VMFS_HEADER_SIZE];
    if (!disk_read_exact(disk, header, sizeof(header), partition->part_offset + VMFS_HEADER_OFFSET))
        return 1;
    return test_VMFS(header, partition);
}

int recover_VMFS(disk_dev_t *, const uint8_t *header, part_rec_t *partition, int verbose, int)
{
    if (test_VMFS(header, partition) != 0)
        return 1;
    if (verbose > 0)
        log_message(LOG_LEVEL_INFO, "\n");
    // The size is the 64-bit little-endian value at byte 512 of the header.
    partition->part_size = le64_at(header, 512);
    partition->part_type_i386 = 0xFB;
    partition->blocksize = 0;
    partition->sb_primary_offset = 0;
    partition->sb_offset = 0;
    return 0;
}
