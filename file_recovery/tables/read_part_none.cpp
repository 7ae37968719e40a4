// The None reader: what does the disk hold as a whole?
#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/screen_buffer.h"
#include "file_recovery/fs/ext2/ext2.h"
#include "file_recovery/fs/fs_util.h"
#include "file_recovery/fs/iso/iso.h"
#include "file_recovery/fs/md/md.h"
#include "file_recovery/partition/part_line.h"
#include "file_recovery/partition/part_list.h"
#include "file_recovery/tables/part_tables.h"
#include "file_recovery/tables/search_probes.h"
#include "file_recovery/tables/table_none.h"

#include <cstdlib>
#include <cstring>

// An MD RAID array whose superblock sits at the end of the disk (0.90 or 1.0).
static bool md_at_end(disk_dev_t *disk, uint8_t *buffer, part_rec_t *partition, int verbose)
{
    const uint64_t size = disk->disk_size;
    // A 0.90 superblock lies 64 KiB before the 64 KiB-aligned end; a smaller disk has
    // no such place, and the offset would wrap.
    if (size >= 0x10000 && disk_read_exact(disk, buffer, 4096, (size & ~0xFFFFull) - 0x10000) &&
        recover_MD(disk, buffer, partition, verbose, 0) == 0)
        return true;
    if (size > 8192) {
        const uint64_t sector = ((size / 512 - 16) & ~7ull) * 512;
        if (disk_read_exact(disk, buffer, 4096, sector) && le32_at(buffer, 4) == 1 &&
            recover_MD(disk, buffer, partition, verbose, 0) == 0)
            return true;
    }
    return false;
}

// An ISO 9660 primary volume descriptor at 32 KiB, in the data search_type_64 read.
static bool iso_at_32k(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose)
{
    const uint8_t *descriptor = buffer + 512;
    return descriptor[0] == 0x01 && memcmp(descriptor + 1, "CD001", 5) == 0 &&
           recover_ISO(disk, descriptor, partition, verbose, 0) == 0;
}

// An ext2/3/4 backup superblock of block group 3 (1, 2 and 4 KiB blocks) that
// describes a volume starting at the disk's first byte.
static bool ext2_backup(disk_dev_t *disk, uint8_t *buffer, part_rec_t *partition, int verbose)
{
    static const uint64_t places[] = {25166848, 100663296, 402653184};
    for (uint64_t place : places) {
        partition->part_offset = place;
        if (disk_read_exact(disk, buffer, 1024, place) && le16_at(buffer, 56) == 0xEF53 &&
            le16_at(buffer, 90) != 0 && recover_EXT2(disk, buffer, partition, verbose, 1) == 0 &&
            partition->part_offset == 0)
            return true;
    }
    return false;
}

// The probes at fixed places from the disk's start, in order; true at the first hit.
static bool search_from_start(disk_dev_t *disk, uint8_t *buffer, part_rec_t *partition, int verbose)
{
    partition->part_offset = 0;
    memset(buffer, 0, SEARCH_BUFFER_SIZE);
    disk->pread(disk, buffer, SEARCH_BUFFER_SIZE, 0); // a short disk still shows its first bytes
    if (search_type_2(buffer, disk, partition, verbose) == 1 || search_type_1(buffer, disk, partition, verbose) == 1 ||
        search_type_0(buffer, disk, partition, verbose) == 1)
        return true;
    static int (*const probes[])(uint8_t *, disk_dev_t *, part_rec_t *, int) = {
        search_type_8, search_type_16, search_type_64, search_type_128, search_type_2048};
    for (auto probe : probes) {
        partition->part_offset = 0;
        const int res = probe(buffer, disk, partition, verbose);
        if (res == 1 || (probe == search_type_64 && res == 0 && iso_at_32k(disk, buffer, partition, verbose)))
            return true;
    }
    partition->part_offset = 6 * 512;
    if (search_FAT_backup(disk, buffer, partition, verbose) == 1)
        return true;
    partition->part_offset = 12ull * disk->sector_size;
    if (search_exFAT_backup(disk, buffer, partition, verbose) == 1)
        return true;
    if (disk->disk_size >= disk->sector_size) {
        partition->part_offset = disk->disk_size - disk->sector_size;
        if (search_NTFS_backup(disk, buffer, partition, verbose) == 1 && partition->part_offset == 0)
            return true;
    }
    return ext2_backup(disk, buffer, partition, verbose);
}

part_node_t *read_part_none(disk_dev_t *disk, int verbose, int saveheader)
{
    part_rec_t *partition = new_partition(&arch_none);
    partition->part_offset = 0;
    partition->part_size = disk->disk_size;
    auto *buffer = static_cast<uint8_t *>(zalloc_or_die(SEARCH_BUFFER_SIZE));
    bool found = md_at_end(disk, buffer, partition, verbose);
    if (!found) {
        reset_partition(partition, &arch_none);
        found = search_from_start(disk, buffer, partition, verbose);
    }
    free(buffer);
    if (!found)
        reset_partition(partition, &arch_none);
    // Whatever place or size a probe computed, the None view is the whole disk.
    partition->part_offset = 0;
    partition->part_size = disk->disk_size;
    partition->order = PART_ORDER_NONE;
    partition->status = STATUS_PRIM;
    screen_buffer_reset();
    const part_table_t *arch = disk->arch != nullptr ? disk->arch : &arch_none;
    if (arch->check_part != nullptr)
        arch->check_part(disk, verbose, partition, saveheader);
    screen_buffer_add("%s\n", format_partition_line(disk, partition));
    int merged;
    return insert_partition_sorted(nullptr, partition, 0, &merged);
}
