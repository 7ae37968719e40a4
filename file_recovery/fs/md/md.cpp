/*
 * Recognises Linux MD RAID members by their superblock, in either byte order. md_sb_open picks the
 * order from the magic, and test_md_order accepts major versions 0 and 1 and sets upart_type.
 * check_MD probes the 1.1, 1.2, 0.90 and 1.0 places in turn. recover_MD sizes a member from a
 * superblock the search found. search_MD_end treats a record's end as a member's end and puts the
 * record's offset and size back when nothing is there.
 */
#include "file_recovery/fs/md/md.h"

#include "file_recovery/disk/log.h"
#include "file_recovery/fs/md/md_internal.h"
#include "file_recovery/partition/fs_types.h"

#include <cinttypes>
#include <cstring>

bool md_sb_open(const uint8_t *sb, md_sb_t *md)
{
    md->sb = sb;
    // big_endian is set whenever the little-endian read misses, even when neither order matches;
    // the false return covers that case.
    md->big_endian = le32_at(sb, 0) != MD_SB_MAGIC;
    return le32_at(sb, 0) == MD_SB_MAGIC || be32_at(sb, 0) == MD_SB_MAGIC;
}

static int test_md_order(disk_dev_t *disk, const uint8_t *sb, part_rec_t *partition, int verbose, bool big_endian)
{
    const md_sb_t md{sb, big_endian};
    if (md.u32(0) != MD_SB_MAGIC)
        return 1;
    if (verbose > 0) {
        log_marker_at(disk, partition, "Raid magic value");
        log_message(LOG_LEVEL_INFO, "Raid apparent size: %" PRIu64 " sectors\n",
                    static_cast<uint64_t>(md.u32(MD_SB_SIZE)) * 2);
    }
    switch (md.u32(MD_SB_MAJOR)) {
    case 0:
        if (verbose > 0)
            log_message(LOG_LEVEL_INFO, "Raid chunk size: %" PRIu64 " bytes\n",
                        static_cast<uint64_t>(md.u32(MD_SB_CHUNK_SIZE)));
        partition->upart_type = UP_MD;
        return 0;
    case 1:
        partition->upart_type = UP_MD1;
        return 0;
    default:
        return 1;
    }
}

int test_MD(disk_dev_t *disk, const uint8_t *sb, part_rec_t *partition, int verbose)
{
    return test_md_order(disk, sb, partition, verbose, false);
}

int test_MD_be(disk_dev_t *disk, const uint8_t *sb, part_rec_t *partition, int verbose)
{
    return test_md_order(disk, sb, partition, verbose, true);
}

// A superblock of the wanted major version (and, for 1.x, own offset in sectors) at
// place from the partition's start.
static bool md_found_at(disk_dev_t *disk, part_rec_t *partition, int verbose, uint8_t *sb, uint64_t place,
                        uint32_t major, uint64_t super_offset, const char *version)
{
    if (!disk_read_exact(disk, sb, MD_SB_BYTES, partition->part_offset + place))
        return false;
    md_sb_t md;
    const bool le = test_MD(disk, sb, partition, verbose) == 0;
    if (!le && test_MD_be(disk, sb, partition, verbose) != 0)
        return false;
    md_sb_open(sb, &md);
    // A 1.x superblock must give its own offset from the member's start: 0 for 1.1, 8 sectors
    // (4096 / 512) for 1.2, and the probed sector for 1.0.
    if (md.u32(MD_SB_MAJOR) != major || (major == 1 && md.u64(MD1_SB_SUPER_OFFSET) != super_offset))
        return false;
    if (verbose > 0)
        log_message(LOG_LEVEL_INFO, "check_MD %s%s\n", version, md.big_endian ? " (BigEndian)" : "");
    set_MD_info(sb, partition, verbose);
    return true;
}

// Where a 0.90 superblock lies: the last 64 KiB-aligned 64 KiB; false on a member too
// small to have one.
static bool md090_place(uint64_t size, uint64_t *place)
{
    // Below 64 KiB the subtraction would wrap. For example, a size of 0x12345678 rounds down to
    // 0x12340000, so the superblock lies at 0x12330000.
    if (size < 0x10000)
        return false;
    *place = (size & ~0xFFFFull) - 0x10000;
    return true;
}

// Where a 1.0 superblock lies, in sectors: at least 8 KiB before the end, 4 KiB-aligned.
static bool md10_sector(uint64_t size, uint64_t *sector)
{
    // For example, 1,000,000 bytes is 1953 whole sectors, and 1953 − 16 = 1937 rounds down to
    // 1936, a multiple of 8. At 8192 bytes or less, size / 512 − 16 would be zero or wrap.
    if (size <= 8192)
        return false;
    *sector = (size / 512 - 16) & ~7ull;
    return true;
}

int check_MD(disk_dev_t *disk, part_rec_t *partition, int verbose)
{
    uint8_t sb[MD_SB_BYTES];
    // One buffer serves every probe, and the first match wins; each match fills label and info
    // through set_MD_info.
    if (md_found_at(disk, partition, verbose, sb, 0, 1, 0, "1.1") ||
        md_found_at(disk, partition, verbose, sb, 4096, 1, 8, "1.2"))
        return 0;
    uint64_t place;
    if (md090_place(partition->part_size, &place)) {
        if (verbose > 1)
            log_message(LOG_LEVEL_DEVICE, "Raid md 0.90 offset %" PRIu64 "\n", place / 512);
        if (md_found_at(disk, partition, verbose, sb, place, 0, 0, "0.90"))
            return 0;
    }
    uint64_t sector;
    if (md10_sector(partition->part_size, &sector)) {
        if (verbose > 1)
            log_message(LOG_LEVEL_DEVICE, "Raid md 1.0 offset %" PRIu64 "\n", sector);
        if (md_found_at(disk, partition, verbose, sb, sector * 512, 1, sector, "1.0"))
            return 0;
    }
    return 1;
}

int recover_MD(disk_dev_t *disk, const uint8_t *sb, part_rec_t *partition, int verbose, int)
{
    md_sb_t md;
    if (!md_sb_open(sb, &md) || test_md_order(disk, sb, partition, verbose, md.big_endian) != 0)
        return 1;
    if (md.u32(MD_SB_MAJOR) == 1) {
        // Sectors of data, then the superblock's own 4 KiB; beyond 64 bits is no member.
        uint64_t size;
        // For example, 2048 sectors of 512 bytes give 1,048,576 + 4096 = 1,052,672 bytes.
        if (__builtin_mul_overflow(md.u64(MD1_SB_SIZE), static_cast<uint64_t>(disk->sector_size), &size) ||
            __builtin_add_overflow(size, 4096ull, &partition->part_size))
            return 1;
        memcpy(partition->part_guid.bytes, sb + MD1_SB_SET_UUID, 16);
    } else {
        // KiB are doubled to sectors, multiplied by the sector size, and the 64 KiB at the end
        // that holds the superblock is added. 1000 KiB on 512-byte sectors gives 1,024,000 +
        // 65,536 = 1,089,536.
        partition->part_size = static_cast<uint64_t>(md.u32(MD_SB_SIZE)) * 2 * disk->sector_size + 65536;
        // The four UUID words are not contiguous (one at 20, three from 52) and are copied in disk
        // order, without byte swapping.
        const uint32_t words[] = {MD_SB_UUID0, MD_SB_UUID1, MD_SB_UUID2, MD_SB_UUID3};
        for (uint32_t i = 0; i < 4; i++)
            memcpy(partition->part_guid.bytes + 4 * i, sb + words[i], 4);
    }
    partition->part_type_i386 = 0xFD;
    partition->part_type_sun = 0xFD;
    partition->part_type_gpt = GPT_ENT_TYPE_LINUX_RAID;
    set_MD_info(sb, partition, verbose);
    return 0;
}

int search_MD_end(disk_dev_t *disk, part_rec_t *partition, int verbose)
{
    uint8_t sb[MD_SB_BYTES];
    // Kept so the record can be put back, since recover_MD rewrites part_size and the 1.0 path
    // moves part_offset.
    const uint64_t end_offset = partition->part_offset;
    const uint64_t end_size = partition->part_size;
    uint64_t place;
    if (md090_place(end_size, &place) && disk_read_exact(disk, sb, MD_SB_BYTES, end_offset + place) &&
        recover_MD(disk, sb, partition, verbose, 0) == 0 && partition->upart_type == UP_MD)
        return 0;
    uint64_t sector;
    if (md10_sector(end_size, &sector) && disk_read_exact(disk, sb, MD_SB_BYTES, end_offset + sector * 512)) {
        md_sb_t md;
        if (md_sb_open(sb, &md) && md.u32(MD_SB_MAJOR) == 1) {
            // The member starts as far before its superblock as the superblock says,
            // never before the disk's first byte.
            const uint64_t at = end_offset + sector * 512;
            const uint64_t own = md.u64(MD1_SB_SUPER_OFFSET);
            // For example, a superblock at sector 2000 (at = 1,024,000) that says 1992 puts the
            // member at byte 4096.
            if (own <= at / 512 && recover_MD(disk, sb, partition, verbose, 0) == 0) {
                partition->part_offset = at - own * 512;
                return 0;
            }
        }
    }
    // When nothing is found, this undoes what a failed or rejected recover_MD may have changed in
    // the size and offset.
    partition->part_offset = end_offset;
    partition->part_size = end_size;
    return 1;
}
