/*
 * Recognises ZFS by a boot header read 8 KiB into the candidate whose first two little-endian
 * words are a fixed magic and version 757, and describes it with the word at byte 8 while marking
 * the data size unknown; on recovery it also sets the size and the type codes.
 */
#include "file_recovery/fs/zfs/zfs.h"

#include "file_recovery/fs/fs_util.h"
#include "file_recovery/partition/fs_types.h"

#include <cinttypes>
#include <cstdio>

#define ZFS_BOOT_MAGIC 0xB007B10Cu
#define ZFS_BOOT_VERSION 757u

static int test_ZFS(const uint8_t *header)
{
    return le32_at(header, 0) == ZFS_BOOT_MAGIC && le32_at(header, 4) == ZFS_BOOT_VERSION ? 0 : 1;
}

static void set_ZFS_info(const uint8_t *header, part_rec_t *partition)
{
    partition->upart_type = UP_ZFS;
    snprintf(partition->info, sizeof(partition->info), "ZFS %" PRIu32 " (Data size unknown)", le32_at(header, 8));
}

int check_ZFS(disk_dev_t *disk, part_rec_t *partition, int)
{
    uint8_t header[512];
    if (!disk_read_exact(disk, header, sizeof(header), partition->part_offset + 8192) || test_ZFS(header) != 0)
        return 1;
    set_ZFS_info(header, partition);
    return 0;
}

int recover_ZFS(disk_dev_t *, const uint8_t *header, part_rec_t *partition, int, int)
{
    if (test_ZFS(header) != 0)
        return 1;
    // With no partition record the call only answers whether the header is ZFS.
    if (partition == nullptr)
        return 0;
    set_ZFS_info(header, partition);
    // The size comes from the 64-bit little-endian value at byte 16.
    partition->part_size = le64_at(header, 16);
    partition->part_type_i386 = 0x83;
    partition->part_type_mac = 0x83;
    partition->part_type_sun = 0x83;
    // ZFS volumes carry the type Solaris gave its /usr.
    partition->part_type_gpt = GPT_ENT_TYPE_SOLARIS_USR;
    partition->blocksize = 0;
    partition->sb_primary_offset = 0;
    partition->sb_offset = 0;
    return 0;
}
