/*
 * Recognises a JFS superblock 32 KiB into the volume by "JFS1" and a power-of-two block size of at
 * least 512. check_JFS only describes the volume: version, block size and, for version 1, the
 * label. recover_JFS first requires the whole size to fit in 64 bits, then tests the superblock
 * and fills the record: size, Linux type codes, superblock location and the UUID.
 */
#include "file_recovery/fs/jfs/jfs.h"

#include "file_recovery/disk/log.h"
#include "file_recovery/fs/fs_util.h"
#include "file_recovery/fs/linux_family.h"
#include "file_recovery/partition/fs_types.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#define JFS_SUPERBLOCK_OFFSET 32768u

// Little-endian byte offsets into the superblock.
enum : uint32_t {
    JFS_SB_VERSION = 4,
    JFS_SB_SIZE = 8, // in hardware blocks
    JFS_SB_BSIZE = 16,
    JFS_SB_PBSIZE = 24,
    JFS_SB_LOGPXD = 72,
    JFS_SB_FSCKPXD = 80,
    JFS_SB_FPACK = 101, // version 1 label, 11 bytes
    JFS_SB_UUID = 136,
};

static int test_JFS(const uint8_t *sb, part_rec_t *partition)
{
    // Block size is read before the signature test, but any rejection returns before the record is
    // changed.
    const uint32_t bsize = le32_at(sb, JFS_SB_BSIZE);
    if (!text_at(sb, 0, "JFS1") || bsize < 512 || (bsize & (bsize - 1)) != 0)
        return 1;
    partition->upart_type = UP_JFS;
    return 0;
}

static void set_JFS_info(const uint8_t *sb, part_rec_t *partition)
{
    const uint32_t version = le32_at(sb, JFS_SB_VERSION);
    partition->blocksize = le32_at(sb, JFS_SB_BSIZE);
    // Only a version 1 superblock has the label field used here; any other version leaves the
    // label empty.
    partition->fs_label[0] = '\0';
    if (version == 1)
        copy_fixed_text(partition->fs_label, sizeof(partition->fs_label), sb + JFS_SB_FPACK, 11);
    snprintf(partition->info, sizeof(partition->info), "JFS %u, blocksize=%u", version, partition->blocksize);
}

int check_JFS(disk_dev_t *disk, part_rec_t *partition, int)
{
    uint8_t sb[512];
    if (!disk_read_exact(disk, sb, sizeof(sb), partition->part_offset + JFS_SUPERBLOCK_OFFSET) ||
        test_JFS(sb, partition) != 0)
        return 1;
    set_JFS_info(sb, partition);
    return 0;
}

int recover_JFS(disk_dev_t *, const uint8_t *sb, part_rec_t *partition, int verbose, int)
{
    const uint32_t bsize = le32_at(sb, JFS_SB_BSIZE);
    // Only the low 24 bits of each extent word are taken as the length.
    const uint32_t log_len = le32_at(sb, JFS_SB_LOGPXD) & 0xFFFFFF;
    const uint32_t fsck_len = le32_at(sb, JFS_SB_FSCKPXD) & 0xFFFFFF;
    // The data, then the log and the fsck work area; a size beyond 64 bits is no JFS.
    uint64_t data, extra, size;
    // Example: s_size 2,097,152 with a 512-byte hardware block is 1,073,741,824 bytes of data.
    // With 4096-byte blocks, a log of 8192 and an fsck area of 256 add 34,603,008, for
    // 1,108,344,832 bytes in total.
    if (__builtin_mul_overflow(le64_at(sb, JFS_SB_SIZE), static_cast<uint64_t>(le32_at(sb, JFS_SB_PBSIZE)), &data) ||
        __builtin_mul_overflow(static_cast<uint64_t>(bsize), static_cast<uint64_t>(log_len) + fsck_len, &extra) ||
        __builtin_add_overflow(data, extra, &size) || test_JFS(sb, partition) != 0)
        return 1;
    if (verbose > 0) {
        log_message(LOG_LEVEL_INFO, "recover_JFS: s_blocksize=%u\n", bsize);
        log_message(LOG_LEVEL_INFO, "recover_JFS: s_size %" PRIu64 "\n", le64_at(sb, JFS_SB_SIZE));
        log_message(LOG_LEVEL_INFO, "recover_JFS: s_fsckpxd.len:%d\n", static_cast<int>(fsck_len));
        log_message(LOG_LEVEL_INFO, "recover_JFS: s_logpxd.len:%d\n", static_cast<int>(log_len));
        log_message(LOG_LEVEL_INFO, "recover_JFS: part_size %" PRIu64 "\n", size);
    }
    partition->part_size = size;
    set_linux_type_codes(partition);
    // The superblock lies at +32 KiB with 512 bytes to compare; sb_offset 0 because recover_JFS
    // ignores backup.
    partition->sb_primary_offset = JFS_SUPERBLOCK_OFFSET;
    partition->sb_size = 512;
    partition->sb_offset = 0;
    // The UUID's 16 raw bytes go into part_guid unchanged.
    memcpy(partition->part_guid.bytes, sb + JFS_SB_UUID, 16);
    set_JFS_info(sb, partition);
    return 0;
}
