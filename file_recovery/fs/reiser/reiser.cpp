/*
 * Recognises ReiserFS 3.x and Reiser4 from the superblock area 64 KiB into a partition, and fills
 * in type, block size, label and info text, plus size and GUID when recovering. check_rfs reads
 * that area itself, while recover_rfs is handed it. The test functions return 0 and set upart_type
 * only after every check passes; the matching info function must run after them, since it branches
 * on that type.
 */
#include "file_recovery/fs/reiser/reiser.h"

#include "file_recovery/disk/log.h"
#include "file_recovery/fs/fs_util.h"
#include "file_recovery/fs/linux_family.h"
#include "file_recovery/partition/fs_types.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

// ReiserFS 3.x superblock fields.
enum : uint32_t {
    RFS_SB_BLOCK_COUNT = 0,
    RFS_SB_FREE_BLOCKS = 4,
    RFS_SB_BLOCKSIZE = 44,
    RFS_SB_OID_MAXSIZE = 46,
    RFS_SB_OID_CURSIZE = 48,
    RFS_SB_UMOUNT_STATE = 50,
    RFS_SB_MAGIC = 52,
    RFS_SB_VERSION = 72,
    RFS_SB_UUID = 84,
    RFS_SB_LABEL = 100,
};

// Reiser4 master superblock fields; its format superblock begins with the block count.
enum : uint32_t {
    REISER4_SB_BLOCKSIZE = 18,
    REISER4_SB_UUID = 20,
    REISER4_FORMAT_SB = 4096,
};

int test_rfs(disk_dev_t *disk, const uint8_t *sb, part_rec_t *partition, int verbose)
{
    if (!text_at(sb, RFS_SB_MAGIC, "ReIs"))
        return 1;
    uint32_t type;
    // After "ReIs", "ErFs" followed by NUL is UP_RFS, while "Er2Fs" and "Er3Fs" are UP_RFS2 and
    // UP_RFS3; any other tail is refused.
    if (text_at(sb, RFS_SB_MAGIC + 4, "ErFs") && sb[RFS_SB_MAGIC + 8] == 0)
        type = UP_RFS;
    else if (text_at(sb, RFS_SB_MAGIC + 4, "Er2F") && sb[RFS_SB_MAGIC + 8] == 's')
        type = UP_RFS2;
    else if (text_at(sb, RFS_SB_MAGIC + 4, "Er3F") && sb[RFS_SB_MAGIC + 8] == 's')
        type = UP_RFS3;
    else
        return 1;
    if (verbose > 0)
        log_marker_at(disk, partition, "ReiserFS Marker");
    const uint32_t blocks = le32_at(sb, RFS_SB_BLOCK_COUNT);
    const uint16_t state = le16_at(sb, RFS_SB_UMOUNT_STATE);
    const uint16_t oid_max = le16_at(sb, RFS_SB_OID_MAXSIZE);
    const uint16_t blocksize = le16_at(sb, RFS_SB_BLOCKSIZE);
    // Free blocks must not exceed the total, there must be at least 100 blocks, the unmount state
    // must be 1 or 2, the object-id maximum must be even and not below the current size, and the
    // block size must be 4096 or 8192.
    if (blocks < le32_at(sb, RFS_SB_FREE_BLOCKS) || blocks <= 99 || (state != 1 && state != 2) ||
        (oid_max & 1) != 0 || oid_max < le16_at(sb, RFS_SB_OID_CURSIZE) || (blocksize != 4096 && blocksize != 8192))
        return 1;
    partition->upart_type = type;
    return 0;
}

void set_rfs_info(const uint8_t *sb, part_rec_t *partition)
{
    partition->blocksize = le16_at(sb, RFS_SB_BLOCKSIZE);
    partition->fs_label[0] = '\0';
    const char *format;
    // UP_RFS gets no label; the other two kinds copy 16 label bytes from offset 100 and pick their
    // text by the version field.
    if (partition->upart_type == UP_RFS) {
        format = "ReiserFS 3.5 with standard journal blocksize=%u";
    } else {
        if (partition->upart_type == UP_RFS2)
            format = "ReiserFS 3.6 with standard journal blocksize=%u";
        else if (le16_at(sb, RFS_SB_VERSION) == 1)
            format = "ReiserFS 3.5 with non standard journal blocksize=%u";
        else if (le16_at(sb, RFS_SB_VERSION) == 2)
            format = "ReiserFS 3.6 with non standard journal blocksize=%u";
        else
            format = "ReiserFS 3.? with non standard journal blocksize=%u";
        copy_fixed_text(partition->fs_label, sizeof(partition->fs_label), sb + RFS_SB_LABEL, 16);
    }
    int n = snprintf(partition->info, sizeof(partition->info), format, partition->blocksize);
    // The suffix is appended only when the first text fit, so info + n stays inside the buffer.
    if (le16_at(sb, RFS_SB_UMOUNT_STATE) == 2 && n > 0 && static_cast<size_t>(n) < sizeof(partition->info))
        snprintf(partition->info + n, sizeof(partition->info) - n, ", need recovery");
}

static int test_reiser4(const uint8_t *sb, part_rec_t *partition)
{
    // Comparing 8 bytes includes the NUL after "ReIsEr4".
    if (memcmp(sb, "ReIsEr4", 8) != 0 || le16_at(sb, REISER4_SB_BLOCKSIZE) != 4096)
        return 1;
    partition->upart_type = UP_RFS4;
    return 0;
}

static void set_reiser4_info(const uint8_t *sb, part_rec_t *partition)
{
    partition->blocksize = le16_at(sb, REISER4_SB_BLOCKSIZE);
    partition->fs_label[0] = '\0';
    snprintf(partition->info, sizeof(partition->info), "ReiserFS 4 blocksize=%u", partition->blocksize);
}

int check_rfs(disk_dev_t *disk, part_rec_t *partition, int verbose)
{
    // 4608 = 4096 + 512 covers the superblock and the start of the Reiser4 format superblock one 4
    // KiB block later.
    uint8_t sb[REISER_SUPERBLOCK_AREA];
    if (!disk_read_exact(disk, sb, sizeof(sb), partition->part_offset + REISER_SUPERBLOCK_OFFSET))
        return 1;
    if (test_rfs(disk, sb, partition, verbose) == 0) {
        set_rfs_info(sb, partition);
        return 0;
    }
    if (test_reiser4(sb, partition) == 0) {
        set_reiser4_info(sb, partition);
        return 0;
    }
    return 1;
}

int recover_rfs(disk_dev_t *disk, const uint8_t *sb, part_rec_t *partition, int verbose, int)
{
    if (test_rfs(disk, sb, partition, verbose) == 0) {
        const uint32_t blocks = le32_at(sb, RFS_SB_BLOCK_COUNT);
        const uint32_t blocksize = le16_at(sb, RFS_SB_BLOCKSIZE);
        if (verbose > 0) {
            log_message(LOG_LEVEL_INFO, "\nrecover_rfs\n");
            log_message(LOG_LEVEL_INFO, "block_count=%u\n", blocks);
            log_message(LOG_LEVEL_INFO, "block_size=%u\n", blocksize);
        }
        // A 32-bit count times a 16-bit size fits easily in 64 bits: at most about 2^48.
        partition->part_size = static_cast<uint64_t>(blocks) * blocksize;
        set_linux_type_codes(partition);
        memcpy(partition->part_guid.bytes, sb + RFS_SB_UUID, 16);
        set_rfs_info(sb, partition);
        return 0;
    }
    uint64_t size;
    // The Reiser4 count is 64-bit, so the product is checked; 262144 blocks of 4096 bytes give 1
    // GiB, and an overflowing count refuses the candidate.
    const uint64_t blocks = le64_at(sb, REISER4_FORMAT_SB);
    if (test_reiser4(sb, partition) != 0 ||
        __builtin_mul_overflow(blocks, static_cast<uint64_t>(le16_at(sb, REISER4_SB_BLOCKSIZE)), &size))
        return 1;
    log_message(LOG_LEVEL_INFO, "block_count=%" PRIu64 "\n", blocks);
    partition->part_size = size;
    set_linux_type_codes(partition);
    memcpy(partition->part_guid.bytes, sb + REISER4_SB_UUID, 16);
    set_reiser4_info(sb, partition);
    return 0;
}
