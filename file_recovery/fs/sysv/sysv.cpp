/*
 * Recognises a System V release 4 superblock in the volume's second sector, in either byte order.
 * The magic at 504 is tried little-endian, then big-endian, and sysv32 reads every other field
 * big-endian whenever the little-endian magic is absent. check_sysv reads the sector from the
 * partition, while recover_sysv works on one already read and also derives the size; both take the
 * label from the 6-byte field at 438.
 */
#include "file_recovery/fs/sysv/sysv.h"

#include "file_recovery/disk/log.h"
#include "file_recovery/fs/fs_util.h"
#include "file_recovery/partition/fs_types.h"

#include <cstring>

enum : uint32_t {
    SYSV_FSIZE = 4, // blocks
    SYSV_FNAME = 438, // 6 bytes
    SYSV_MAGIC = 504,
    SYSV_TYPE = 508, // block size 512 << (type - 1)
};

#define SYSV4_MAGIC 0xFD187E20u

static bool sysv_big_endian(const uint8_t *sb)
{
    return le32_at(sb, SYSV_MAGIC) != SYSV4_MAGIC;
}

static uint32_t sysv32(const uint8_t *sb, uint32_t off)
{
    return sysv_big_endian(sb) ? be32_at(sb, off) : le32_at(sb, off);
}

int test_sysv(disk_dev_t *disk, const uint8_t *sb, part_rec_t *partition, int verbose)
{
    if (le32_at(sb, SYSV_MAGIC) != SYSV4_MAGIC && be32_at(sb, SYSV_MAGIC) != SYSV4_MAGIC)
        return 1;
    partition->upart_type = UP_SYSV4;
    if (verbose > 0)
        log_marker_at(disk, partition, "SYSV4 Marker");
    return 0;
}

static void set_sysv_info(const uint8_t *sb, part_rec_t *partition)
{
    strcpy(partition->info, "SysV4");
    copy_fixed_text(partition->fs_label, sizeof(partition->fs_label), sb + SYSV_FNAME, 6);
}

int check_sysv(disk_dev_t *disk, part_rec_t *partition, int verbose)
{
    uint8_t sb[512];
    if (!disk_read_exact(disk, sb, sizeof(sb), partition->part_offset + 512) ||
        test_sysv(disk, sb, partition, verbose) != 0)
        return 1;
    set_sysv_info(sb, partition);
    return 0;
}

int recover_sysv(disk_dev_t *disk, const uint8_t *sb, part_rec_t *partition, int verbose, int)
{
    // The type is a shift of 512; one that is 0, or past what 64 bits hold, is no SysV4.
    const uint32_t type = sysv32(sb, SYSV_TYPE);
    uint64_t size;
    // Type 55 gives 512 << 54, the largest block size 64 bits hold. For example, type 2 with 1000
    // blocks gives 1024 × 1000 = 1,024,000 bytes. These fields are read before test_sysv, but all
    // three checks must pass.
    if (type == 0 || type > 55 ||
        __builtin_mul_overflow(static_cast<uint64_t>(sysv32(sb, SYSV_FSIZE)), 512ull << (type - 1), &size) ||
        test_sysv(disk, sb, partition, verbose) != 0)
        return 1;
    if (verbose > 0) {
        log_message(LOG_LEVEL_INFO, "\nrecover_sysv4\n");
        dump_hex(sb, 512);
    }
    partition->part_size = size;
    partition->part_type_i386 = 0x63;
    set_sysv_info(sb, partition);
    return 0;
}
