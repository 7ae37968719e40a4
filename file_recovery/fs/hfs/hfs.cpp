// HFS: the master directory block.
#include "file_recovery/fs/hfs/hfs.h"

#include "file_recovery/disk/log.h"
#include "file_recovery/fs/fs_util.h"
#include "file_recovery/partition/fs_types.h"

#include <cinttypes>
#include <cstdio>

// Master directory block fields (big-endian).
enum : uint32_t {
    // Byte offsets into the 512-byte master directory block.
    HFS_MDB_NMALBLKS = 18,
    HFS_MDB_ALBLKSIZ = 20,
    HFS_MDB_ALBLST = 28, // first allocation block, in 512-byte sectors
    HFS_MDB_FREEBKS = 34,
    HFS_MDB_VN = 36, // Pascal string
};

// Upper bound on what hfs_size may compute; a larger result rejects the block in test_HFS.
#define HFS_SIZE_MAX 0x20040000000ull
#define HFS_NAME_MAX 27u

// Allocation blocks, the area before them and the two boot blocks.
static uint64_t hfs_size(const uint8_t *mdb)
{
    // Worked example: drAlBlSt 16, 1000 blocks of 4096 bytes gives 16*512 + 1000*4096 + 1024 =
    // 4,105,216 bytes. A 16-bit times a 32-bit factor cannot overflow 64 bits.
    return static_cast<uint64_t>(be16_at(mdb, HFS_MDB_ALBLST)) * 512 +
           static_cast<uint64_t>(be16_at(mdb, HFS_MDB_NMALBLKS)) * be32_at(mdb, HFS_MDB_ALBLKSIZ) + 1024;
}

// Places the primary header 1024 bytes into the volume with 512 bytes to compare, and writes the
// HFS type code for Intel, Mac and GPT tables.
void set_hfs_type_codes(part_rec_t *partition)
{
    partition->sb_primary_offset = HFS_HEADER_OFFSET;
    partition->sb_size = 512;
    partition->part_type_i386 = 0xAF;
    partition->part_type_mac = 0xAF;
    partition->part_type_gpt = GPT_ENT_TYPE_HFS;
}

// Needs the "BD" signature and a plausible geometry before it sets upart_type, so a rejected block
// leaves the record's type as it was.
int test_HFS(disk_dev_t *disk, const uint8_t *mdb, part_rec_t *partition, int verbose, int dump)
{
    if (!text_at(mdb, 0, "BD"))
        return 1;
    const uint32_t block_size = be32_at(mdb, HFS_MDB_ALBLKSIZ);
    const uint16_t blocks = be16_at(mdb, HFS_MDB_NMALBLKS);
    // A power of two of at least 512: 1536 & 1535 = 1024 is rejected, while 4096 & 4095 = 0
    // passes. Free blocks may not exceed the total.
    if (block_size < 512 || (block_size & (block_size - 1)) != 0 || blocks == 0 ||
        blocks < be16_at(mdb, HFS_MDB_FREEBKS) || hfs_size(mdb) > HFS_SIZE_MAX)
        return 1;
    partition->upart_type = UP_HFS;
    if (verbose > 0 || dump)
        log_marker_at(disk, partition, "HFS magic value");
    if (dump)
        dump_hex(mdb, 512);
    if (verbose > 1) {
        log_message(LOG_LEVEL_INFO, "drNmAlBlks %u\n", blocks);
        log_message(LOG_LEVEL_INFO, "drAlBlkSiz %u\n", block_size);
        log_message(LOG_LEVEL_INFO, "drAlBlSt %u\n", be16_at(mdb, HFS_MDB_ALBLST));
        log_message(LOG_LEVEL_INFO, "drFreeBks %u\n", be16_at(mdb, HFS_MDB_FREEBKS));
    }
    return 0;
}

static void set_HFS_info(const uint8_t *mdb, part_rec_t *partition)
{
    partition->blocksize = be32_at(mdb, HFS_MDB_ALBLKSIZ);
    snprintf(partition->info, sizeof(partition->info), "HFS blocksize=%u", partition->blocksize);
    // The volume name is a Pascal string whose length byte sits at 36; the length is clamped to 27
    // so a damaged length cannot read past the name field.
    const uint32_t len = mdb[HFS_MDB_VN] < HFS_NAME_MAX ? mdb[HFS_MDB_VN] : HFS_NAME_MAX;
    copy_fixed_text(partition->fs_label, sizeof(partition->fs_label), mdb + HFS_MDB_VN + 1, len);
}

int check_HFS(disk_dev_t *disk, part_rec_t *partition, int verbose)
{
    uint8_t mdb[512];
    // The master directory block is read 1 KiB into the partition.
    if (!disk_read_exact(disk, mdb, sizeof(mdb), partition->part_offset + HFS_HEADER_OFFSET) ||
        test_HFS(disk, mdb, partition, verbose, 0) != 0)
        return 1;
    set_HFS_info(mdb, partition);
    return 0;
}

int recover_HFS(disk_dev_t *disk, const uint8_t *mdb, part_rec_t *partition, int verbose, int backup)
{
    if (test_HFS(disk, mdb, partition, verbose, 0) != 0)
        return 1;
    const uint64_t size = hfs_size(mdb);
    if (backup) {
        // The copy lies 1 KiB before the volume's end; a volume that would start
        // before the disk's first byte is not this one.
        const uint64_t end = partition->part_offset + 2ull * disk->sector_size;
        if (end < size)
            return 1;
        partition->sb_offset = size - 1024;
        partition->part_offset = end - size;
    }
    // The record's size comes from the block itself, not from any table entry.
    partition->part_size = size;
    if (verbose > 0)
        log_message(LOG_LEVEL_INFO, "part_size %" PRIu64 "\n", partition->part_size);
    set_hfs_type_codes(partition);
    set_HFS_info(mdb, partition);
    return 0;
}
