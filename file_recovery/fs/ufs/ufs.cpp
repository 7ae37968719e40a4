/*
 * Recognises UFS 1 and UFS 2 superblocks stored little- or big-endian. test_ufs picks the first of
 * four kinds whose fields, read in that kind's byte order, hold the right magic, a nonzero size
 * and a sane fragment size; that chosen upart_type then decides how every later field is read.
 * check_ufs looks at +8 KiB, then +64 KiB. recover_ufs sizes the partition as fragments × fragment
 * size and picks Sun and GPT type codes from the last mount point.
 */
#include "file_recovery/fs/ufs/ufs.h"

#include "file_recovery/disk/log.h"
#include "file_recovery/fs/fs_util.h"
#include "file_recovery/partition/fs_types.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <initializer_list>

enum : uint32_t {
    UFS_SB_SBLKNO = 8,
    UFS_SB_SIZE = 36, // fragments (UFS 1)
    UFS_SB_FSIZE = 52,
    UFS_SB_FSMNT = 212,
    UFS_SB_SBLOCKLOC = 1000,
    UFS2_SB_SIZE = 1080, // fragments (UFS 2), 64 bits
    UFS_SB_MAGIC = 1372,
};

#define UFS1_MAGIC 0x00011954u
#define UFS2_MAGIC 0x19540119u

static bool good_fragment_size(uint32_t fsize)
{
    return fsize == 512 || fsize == 1024 || fsize == 2048 || fsize == 4096;
}

// UP_UFS and UP_UFS2 are the big-endian kinds; the _LE kinds are read little-endian.
static bool ufs_big_endian(uint32_t type)
{
    return type == UP_UFS || type == UP_UFS2;
}

static uint32_t ufs32(const uint8_t *sb, uint32_t off, uint32_t type)
{
    return ufs_big_endian(type) ? be32_at(sb, off) : le32_at(sb, off);
}

static uint64_t ufs64(const uint8_t *sb, uint32_t off, uint32_t type)
{
    return ufs_big_endian(type) ? be64_at(sb, off) : le64_at(sb, off);
}

int test_ufs(disk_dev_t *disk, const uint8_t *sb, part_rec_t *partition, int verbose)
{
    static const struct {
        uint32_t type;
        uint32_t magic;
    } kinds[] = {{UP_UFS_LE, UFS1_MAGIC}, {UP_UFS, UFS1_MAGIC}, {UP_UFS2_LE, UFS2_MAGIC}, {UP_UFS2, UFS2_MAGIC}};
    for (const auto &kind : kinds) {
        const uint32_t t = kind.type;
        const bool ufs2 = kind.magic == UFS2_MAGIC;
        const uint64_t size = ufs2 ? ufs64(sb, UFS2_SB_SIZE, t) : ufs32(sb, UFS_SB_SIZE, t);
        if (ufs32(sb, UFS_SB_MAGIC, t) != kind.magic || size == 0 || !good_fragment_size(ufs32(sb, UFS_SB_FSIZE, t)))
            continue;
        partition->upart_type = t;
        // Only the little-endian kinds log a marker, and only above verbose 1.
        if (verbose > 1 && (t == UP_UFS_LE || t == UP_UFS2_LE))
            log_marker_at(disk, partition, ufs2 ? "UFS2 Marker" : "UFS Marker");
        return 0;
    }
    return 1;
}

void set_ufs_info(const uint8_t *sb, part_rec_t *partition)
{
    const uint32_t type = partition->upart_type;
    const bool ufs2 = type == UP_UFS2 || type == UP_UFS2_LE;
    partition->blocksize = ufs32(sb, UFS_SB_FSIZE, type);
    partition->info[0] = '\0';
    // The last mount point; UFS 2 keeps less room for it.
    copy_fixed_text(partition->fs_label, sizeof(partition->fs_label), sb + UFS_SB_FSMNT, ufs2 ? 468 : 512);
    snprintf(partition->info, sizeof(partition->info), ufs2 ? "UFS2 blocksize=%u" : "UFS1 blocksize=%u",
             partition->blocksize);
}

int check_ufs(disk_dev_t *disk, part_rec_t *partition, int verbose)
{
    uint8_t sb[UFS_SUPERBLOCK_AREA];
    // A failed read or test at +8 KiB falls through to +64 KiB.
    for (uint64_t place : {8192ull, 65536ull}) {
        if (disk_read_exact(disk, sb, sizeof(sb), partition->part_offset + place) &&
            test_ufs(disk, sb, partition, verbose) == 0) {
            set_ufs_info(sb, partition);
            return 0;
        }
    }
    return 1;
}

// The Sun type code and GPT type a mount point stands for.
static void set_ufs_type_codes(part_rec_t *partition)
{
    const char *mount = partition->fs_label;
    if (strcmp(mount, "/") == 0) {
        partition->part_type_sun = 2;
        partition->part_type_gpt = GPT_ENT_TYPE_SOLARIS_ROOT;
    } else if (strcmp(mount, "/var") == 0) {
        partition->part_type_sun = 7;
        partition->part_type_gpt = GPT_ENT_TYPE_SOLARIS_VAR;
    } else if (strcmp(mount, "/usr") == 0) {
        partition->part_type_sun = 4;
        partition->part_type_gpt = GPT_ENT_TYPE_SOLARIS_USR;
    } else if (strcmp(mount, "/export/home") == 0) {
        partition->part_type_sun = 8;
        partition->part_type_gpt = GPT_ENT_TYPE_SOLARIS_HOME;
    } else {
        // Any other mount point, an empty one included, gets Sun code 2 with the home GPT type.
        partition->part_type_sun = 2;
        partition->part_type_gpt = GPT_ENT_TYPE_SOLARIS_HOME;
    }
}

int recover_ufs(disk_dev_t *disk, const uint8_t *sb, part_rec_t *partition, int verbose, int)
{
    // The test runs on a copy, so partition keeps its old type when the test or the size check
    // below fails.
    part_rec_t probe = *partition;
    if (test_ufs(disk, sb, &probe, verbose) != 0)
        return 1;
    const uint32_t type = probe.upart_type;
    const bool ufs2 = type == UP_UFS2 || type == UP_UFS2_LE;
    const uint64_t fragments = ufs2 ? ufs64(sb, UFS2_SB_SIZE, type) : ufs32(sb, UFS_SB_SIZE, type);
    const uint32_t fsize = ufs32(sb, UFS_SB_FSIZE, type);
    uint64_t size;
    // For example, 262144 fragments of 2048 bytes give 536,870,912 bytes; a product that needs
    // more than 64 bits rejects the superblock.
    if (__builtin_mul_overflow(fragments, static_cast<uint64_t>(fsize), &size))
        return 1;
    if (verbose > 0) {
        log_message(LOG_LEVEL_INFO, "fs_size %" PRIu64 ", fs_fsize %u\n", fragments, fsize);
        if (type == UP_UFS_LE || type == UP_UFS2_LE)
            log_message(LOG_LEVEL_INFO, "fs_sblkno %u\n", le32_at(sb, UFS_SB_SBLKNO));
        if (type == UP_UFS2_LE)
            log_message(LOG_LEVEL_INFO, "fs_sblockloc %" PRIu64 "\n", le64_at(sb, UFS_SB_SBLOCKLOC));
    }
    partition->upart_type = type;
    partition->part_size = size;
    set_ufs_info(sb, partition);
    // This must follow set_ufs_info, which fills fs_label with the mount point these codes are
    // chosen from.
    set_ufs_type_codes(partition);
    return 0;
}
