// HFS+ and HFSX: the volume header.
#include "file_recovery/disk/log.h"
#include "file_recovery/fs/fs_util.h"
#include "file_recovery/fs/hfs/hfs.h"
#include "file_recovery/partition/fs_types.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

// Volume header fields (big-endian).
enum : uint32_t {
    // Byte offsets into the volume header; the signature is the two bytes at 0.
    HFSP_VH_VERSION = 2,
    HFSP_VH_BLOCKSIZE = 40,
    HFSP_VH_TOTAL_BLOCKS = 44,
    HFSP_VH_FREE_BLOCKS = 48,
};

int test_HFSP(disk_dev_t *disk, const uint8_t *vh, part_rec_t *partition, int verbose, int dump)
{
    const uint32_t block_size = be32_at(vh, HFSP_VH_BLOCKSIZE);
    // Geometry is checked first: free blocks may not exceed the total, and the block size must be
    // a power of two of at least 512.
    if (be32_at(vh, HFSP_VH_FREE_BLOCKS) > be32_at(vh, HFSP_VH_TOTAL_BLOCKS) || block_size < 512 ||
        (block_size & (block_size - 1)) != 0)
        return 1;
    const uint16_t version = be16_at(vh, HFSP_VH_VERSION);
    // The signature and version must match as a pair: "H+" with version 5 or "HX" with version 4
    // is rejected.
    if (version == 4 && text_at(vh, 0, "H+"))
        partition->upart_type = UP_HFSP;
    else if (version == 5 && text_at(vh, 0, "HX"))
        partition->upart_type = UP_HFSX;
    else
        return 1;
    // upart_type is already set here, so the marker message names the variant that was found.
    if (verbose > 0 || dump)
        log_marker_at(disk, partition, partition->upart_type == UP_HFSP ? "HFS+ magic value" : "HFSX magic value");
    if (dump)
        dump_hex(vh, 512);
    if (verbose > 1) {
        log_message(LOG_LEVEL_INFO, "blocksize %u\n", block_size);
        log_message(LOG_LEVEL_INFO, "total_blocks %u\n", be32_at(vh, HFSP_VH_TOTAL_BLOCKS));
        log_message(LOG_LEVEL_INFO, "free_blocks  %u\n", be32_at(vh, HFSP_VH_FREE_BLOCKS));
    }
    return 0;
}

// " + Backup" when the copy 1 KiB before the partition's end is a header too; a
// partition under 1 KiB has no such place.
static bool hfsp_backup_present(disk_dev_t *disk, const part_rec_t *partition, int verbose)
{
    uint8_t vh[512];
    // part_size must already hold the volume's size, because the copy is looked for at part_offset
    // + part_size - 1024.
    if (partition->part_size < 1024 ||
        !disk_read_exact(disk, vh, sizeof(vh), partition->part_offset + partition->part_size - 1024))
        return false;
    // The test runs on a copy, so finding the backup cannot overwrite the caller's upart_type.
    part_rec_t copy = *partition;
    return test_HFSP(disk, vh, &copy, verbose, 0) == 0;
}

static void set_HFSP_info(disk_dev_t *disk, const uint8_t *vh, part_rec_t *partition, int verbose, bool look_for_backup)
{
    partition->blocksize = be32_at(vh, HFSP_VH_BLOCKSIZE);
    // The volume header carries no name, so the label is cleared rather than left from an earlier
    // recogniser.
    partition->fs_label[0] = '\0';
    snprintf(partition->info, sizeof(partition->info), "%s blocksize=%u%s",
             partition->upart_type == UP_HFSP ? "HFS+" : "HFSX", partition->blocksize,
             look_for_backup && hfsp_backup_present(disk, partition, verbose) ? " + Backup" : "");
}

int check_HFSP(disk_dev_t *disk, part_rec_t *partition, int verbose)
{
    uint8_t vh[512];
    if (!disk_read_exact(disk, vh, sizeof(vh), partition->part_offset + HFS_HEADER_OFFSET) ||
        test_HFSP(disk, vh, partition, verbose, 0) != 0)
        return 1;
    set_HFSP_info(disk, vh, partition, verbose, true);
    return 0;
}

int recover_HFSP(disk_dev_t *disk, const uint8_t *vh, part_rec_t *partition, int verbose, int backup)
{
    uint64_t size;
    // The size must fit in 64 bits before anything else is checked. For example, 0x100000 blocks
    // of 4096 bytes gives 4 GiB. A failed product returns before the record is touched.
    if (__builtin_mul_overflow(static_cast<uint64_t>(be32_at(vh, HFSP_VH_TOTAL_BLOCKS)),
                               static_cast<uint64_t>(be32_at(vh, HFSP_VH_BLOCKSIZE)), &size) ||
        test_HFSP(disk, vh, partition, verbose, 0) != 0)
        return 1;
    if (backup) {
        // The copy lies 1 KiB before the end: the volume starts size - 1024 before it,
        // never before the disk's first byte.
        if (size < 1024 || partition->part_offset + 2ull * disk->sector_size < size ||
            partition->part_offset < size - 1024)
            return 1;
        partition->sb_offset = size - 1024;
        // Example: a copy at 10,000,000 with a size of 8,388,608 gives sb_offset 8,387,584 and a
        // start of 1,612,416.
        partition->part_offset -= partition->sb_offset;
    }
    partition->part_size = size;
    if (verbose > 0)
        log_message(LOG_LEVEL_INFO, "part_size %" PRIu64 "\n", partition->part_size);
    set_hfs_type_codes(partition);
    // The backup is looked for only when the buffer was the primary header; when the buffer
    // already was the copy, no second read is made.
    set_HFSP_info(disk, vh, partition, verbose, !backup);
    return 0;
}
