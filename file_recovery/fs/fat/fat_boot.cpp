/*
 * Checks a FAT12, FAT16 or FAT32 boot sector and fills a partition record from it. In test_FAT,
 * hard failures return 1 at once, while milder oddities are only shown and logged. The cluster
 * count picks FAT12, FAT16 or FAT32, and with it which rules apply and which upart_type is set.
 * check_FAT reads the first sectors of the partition; it sets the info when the test passes and,
 * when verbose, dumps the boot sector when it fails. recover_FAT takes a boot sector found during
 * a search and sets the size and type codes; for a FAT32 backup it moves the start back. comp_FAT
 * compares the two FAT copies.
 */
#include "file_recovery/fs/fat/fat.h"

#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/disk_cache.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/disk/screen_buffer.h"
#include "file_recovery/fs/fs_messages.h"
#include "file_recovery/fs/fs_util.h"
#include "file_recovery/partition/fs_types.h"
#include "file_recovery/partition/part_line.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

int test_FAT(disk_dev_t *disk, const uint8_t *bs, part_rec_t *partition, int verbose)
{
    const uint8_t fats = bs[FAT_BS_FATS];
    // These checks come before any logging: a valid boot signature, 0xEB or 0xE9 as the first
    // byte, and one or two FATs.
    if (!has_boot_signature(bs) || (bs[0] != 0xEB && bs[0] != 0xE9) || (fats != 1 && fats != 2))
        return 1;
    if (verbose > 1) {
        log_message(LOG_LEVEL_TRACE, "test_FAT\n");
        log_partition_line(disk, partition);
    }
    // Only an 0xEB first byte needs 0x90 at byte 2; 0xE9 has no such check.
    if (bs[0] == 0xEB && bs[2] != 0x90) {
        screen_and_log(LOG_LEVEL_ERROR, "check_FAT: Bad jump in FAT partition\n");
        return 1;
    }
    const uint32_t cluster_size = bs[FAT_BS_CLUSTER_SIZE];
    // Sectors per cluster must be a power of two from 1 to 128.
    switch (cluster_size) {
    case 1: case 2: case 4: case 8: case 16: case 32: case 64: case 128:
        break;
    default:
        screen_and_log(LOG_LEVEL_ERROR, "check_FAT: Bad number of sectors per cluster\n");
        return 1;
    }
    if (fats == 1)
        screen_and_log(LOG_LEVEL_WARNING, "check_FAT: Unusual, only one FAT\n");
    const uint32_t sector_size = le16_at(bs, FAT_BS_SECTOR_SIZE);
    // The sector size must match the disk's own. The divisions below use this value.
    if (sector_size != disk->sector_size) {
        screen_and_log(LOG_LEVEL_ERROR, "check_FAT: number of bytes per sector mismatches %u (FAT) != %u (HD)\n",
                       sector_size, disk->sector_size);
        return 1;
    }
    const uint32_t reserved = le16_at(bs, FAT_BS_RESERVED);
    const uint32_t dir_entries = le16_at(bs, FAT_BS_DIR_ENTRIES);
    const uint32_t sectors16 = le16_at(bs, FAT_BS_SECTORS);
    const uint32_t fat_length16 = le16_at(bs, FAT_BS_FAT_LENGTH);
    // The 16-bit fields win; the 32-bit ones are read only when the 16-bit value is zero.
    const uint64_t fat_length = fat_length16 != 0 ? fat_length16 : le32_at(bs, FAT_BS_FAT32_LENGTH);
    const uint64_t sectors = sectors16 != 0 ? sectors16 : le32_at(bs, FAT_BS_TOTAL_SECT);
    // Rounds up to whole sectors. Example: 224 entries × 32 bytes = 7168 bytes, which fill 14
    // sectors of 512 bytes.
    const uint64_t root_dir_sectors = (static_cast<uint64_t>(dir_entries) * 32 + sector_size - 1) / sector_size;
    // Example: 1 reserved sector + 2 FATs × 9 sectors + 14 root sectors = 33.
    const uint64_t data_start = reserved + fats * fat_length + root_dir_sectors;
    // A start past the end wraps to a huge count, which the FAT32 rules then refuse.
    const uint32_t clusters = static_cast<uint32_t>((sectors - data_start) / cluster_size);
    // This value is only logged.
    const uint64_t data_end = data_start + static_cast<uint64_t>(clusters) * cluster_size - 1;
    if (verbose > 1)
        log_message(LOG_LEVEL_INFO, "number of cluster = %u\n", clusters);
    const uint8_t media = bs[FAT_BS_MEDIA];
    // Accepted media values are 0xF0 and 0xF8 to 0xFF.
    if (media != 0xF0 && media < 0xF8) {
        screen_and_log(LOG_LEVEL_ERROR, "check_FAT: Bad media descriptor (0x%02x!=0xf8)\n", media);
        return 1;
    }
    const uint64_t fat1 = reserved;
    const uint64_t fat2 = fats == 2 ? fat1 + fat_length : fat1;
    // CHS is computed only when verbose, since only the log uses it.
    const chs_t at = verbose > 0 ? partition_chs(disk, partition) : chs_t{};
    uint64_t expected_fat_length;
    uint64_t start_rootdir;
    // At most 4084 clusters is FAT12, at most 65524 is FAT16, and anything larger is FAT32.
    // Example: 2880 sectors with data_start 33 and 1 sector per cluster gives 2847 clusters, so
    // FAT12.
    if (clusters <= 4084) {
        if (verbose > 0)
            log_message(LOG_LEVEL_INFO, "FAT12 at %u/%u/%u\n", at.cylinder, at.head, at.sector);
        // A zero 16-bit total is reported here but not refused.
        if (sectors16 == 0)
            screen_and_log(LOG_LEVEL_ERROR, "check_FAT: Incorrect size of partition\n");
        if (reserved != 1)
            screen_and_log(LOG_LEVEL_WARNING,
                           "check_FAT: Unusual number of reserved sectors %u (FAT), should be 1.\n", reserved);
        // The entry count must be a nonzero multiple of 16; 16 entries × 32 bytes is 512 bytes.
        if (dir_entries == 0 || dir_entries % 16 != 0) {
            screen_and_log(LOG_LEVEL_ERROR, "check_FAT: Bad number of entries in root dir\n");
            return 1;
        }
        if (fat_length16 == 0 || fat_length16 > 256) {
            screen_and_log(LOG_LEVEL_ERROR, "check_FAT: Incorrect number of sectors per FAT\n");
            return 1;
        }
        partition->upart_type = UP_FAT12;
        if (memcmp(bs + FAT_BS_FS_TYPE, "FAT12   ", 8) != 0)
            screen_and_log(LOG_LEVEL_WARNING, "Should be marked as FAT12\n");
        // Each FAT12 entry takes 1.5 bytes. Example: 2847 clusters and 512-byte sectors give (2847
        // + 341 + 1) × 3 / 2 = 4783, and 4783 / 512 = 9 sectors.
        expected_fat_length = ((clusters + 2 * sector_size / 3 + 1) * 3 / 2) / sector_size;
        if (media != 0xF0)
            screen_and_log(LOG_LEVEL_WARNING, "check_FAT: Unusual media descriptor (0x%02x!=0xf0)\n", media);
        // For FAT12 and FAT16 the fixed root folder follows the last FAT. With one FAT, fat2
        // equals fat1.
        start_rootdir = fat2 + fat_length;
    } else if (clusters <= 65524) {
        if (verbose > 0)
            log_message(LOG_LEVEL_INFO, "FAT16 at %u/%u/%u\n", at.cylinder, at.head, at.sector);
        if (reserved != 1)
            screen_and_log(LOG_LEVEL_WARNING,
                           "check_FAT: Unusual number of reserved sectors %u (FAT), should be 1.\n", reserved);
        if (fat_length16 == 0) {
            screen_and_log(LOG_LEVEL_ERROR, "check_FAT: Incorrect number of sectors per FAT\n");
            return 1;
        }
        if (dir_entries == 0 || dir_entries % 16 != 0) {
            screen_and_log(LOG_LEVEL_ERROR, "check_FAT: Bad number of entries in root dir\n");
            return 1;
        }
        partition->upart_type = UP_FAT16;
        if (memcmp(bs + FAT_BS_FS_TYPE, "FAT16   ", 8) != 0)
            screen_and_log(LOG_LEVEL_WARNING, "Should be marked as FAT16\n");
        // Each FAT16 entry takes 2 bytes. Example: 65524 clusters give (65524 + 256) × 2 + 2 =
        // 131562, and 131562 / 512 = 256 sectors.
        expected_fat_length = ((static_cast<uint64_t>(clusters) + sector_size / 2) * 2 + 2) / sector_size;
        if (media != 0xF8)
            screen_and_log(LOG_LEVEL_WARNING, "check_FAT: Unusual media descriptor (0x%02x!=0xf8)\n", media);
        start_rootdir = fat2 + fat_length;
    } else {
        if (verbose > 0)
            log_message(LOG_LEVEL_INFO, "FAT32 at %u/%u/%u\n", at.cylinder, at.head, at.sector);
        // FAT32 must use the 32-bit total and must have no fixed root folder.
        if (sectors16 != 0) {
            screen_and_log(LOG_LEVEL_ERROR, "check_FAT: Incorrect size of partition\n");
            return 1;
        }
        if (dir_entries != 0) {
            screen_and_log(LOG_LEVEL_ERROR, "check_FAT: Bad number of entries in root dir\n");
            return 1;
        }
        // A nonzero version is reported but does not refuse the sector.
        if (bs[FAT_BS_VERSION] != 0 || bs[FAT_BS_VERSION + 1] != 0)
            screen_and_log(LOG_LEVEL_ERROR, "check_FAT: Bad FAT32 version, should be 0.0\n");
        const uint32_t root_cluster = le32_at(bs, FAT_BS_ROOT_CLUSTER);
        // The root must be a data cluster, from 2 to clusters + 1.
        if (root_cluster < 2 || root_cluster >= static_cast<uint64_t>(clusters) + 2) {
            screen_and_log(LOG_LEVEL_ERROR, "Bad root_cluster\n");
            return 1;
        }
        partition->upart_type = UP_FAT32;
        start_rootdir = data_start + static_cast<uint64_t>(root_cluster - 2) * cluster_size;
        if (memcmp(bs + FAT32_BS_FS_TYPE, "FAT32   ", 8) != 0)
            screen_and_log(LOG_LEVEL_WARNING, "Should be marked as FAT32\n");
        // Each FAT32 entry takes 4 bytes.
        expected_fat_length = ((static_cast<uint64_t>(clusters) + sector_size / 4) * 4 + 4) / sector_size;
        if (media != 0xF8)
            screen_and_log(LOG_LEVEL_WARNING, "check_FAT: Unusual media descriptor (0x%02x!=0xf8)\n", media);
        const uint8_t drive = bs[FAT_BS_DRIVE_NUMBER];
        // A drive number of 0 or 0x80 to 0x87 passes silently; any other value is only warned
        // about.
        if (drive != 0 && (drive < 0x80 || drive > 0x87))
            screen_and_log(LOG_LEVEL_WARNING, "Warning: Unusual drive number (0x%02x!=0x80)\n", drive);
    }
    // When the partition size is known, the volume must fit in it, compared in sectors.
    if (partition->part_size != 0 && sectors > partition->part_size / sector_size) {
        screen_buffer_add("Error: size boot_sector %" PRIu64 " > partition %" PRIu64 "\n", sectors,
                          partition->part_size / sector_size);
        log_message(LOG_LEVEL_ERROR, "test_FAT size boot_sector %" PRIu64 " > partition %" PRIu64 "\n", sectors,
                    partition->part_size / sector_size);
        return 1;
    }
    if (verbose > 0) {
        log_message(LOG_LEVEL_INFO, "Info: size boot_sector %" PRIu64 ", partition %" PRIu64 "\n", sectors,
                    partition->part_size / sector_size);
        log_message(LOG_LEVEL_INFO, "FAT1 : %" PRIu64 "-%" PRIu64 "\n", fat1, fat1 + fat_length - 1);
        log_message(LOG_LEVEL_INFO, "FAT2 : %" PRIu64 "-%" PRIu64 "\n", fat2, fat2 + fat_length - 1);
        log_message(LOG_LEVEL_INFO, "start_rootdir : %" PRIu64, start_rootdir);
        if (partition->upart_type == UP_FAT32)
            log_message(LOG_LEVEL_INFO, " root cluster : %u", le32_at(bs, FAT_BS_ROOT_CLUSTER));
        log_message(LOG_LEVEL_INFO, "\nData : %" PRIu64 "-%" PRIu64 "\n", data_start, data_end);
        log_message(LOG_LEVEL_INFO, "sectors : %" PRIu64 "\n", sectors);
        log_message(LOG_LEVEL_INFO, "cluster_size : %u\n", cluster_size);
        log_message(LOG_LEVEL_INFO, "no_of_cluster : %u (2 - %u)\n", clusters, clusters + 1);
        log_message(LOG_LEVEL_INFO, "fat_length %" PRIu64 " calculated %" PRIu64 "\n", fat_length,
                    expected_fat_length);
    }
    // A FAT shorter than its cluster count needs is refused; a longer one is accepted.
    if (fat_length < expected_fat_length) {
        screen_and_log(LOG_LEVEL_ERROR, "check_FAT: Incorrect number of sectors per FAT\n");
        return 1;
    }
    if (fats == 2)
        comp_FAT(disk, partition, fat_length, fat1); // differing copies are only logged
    warn_geometry_mismatch(disk, le16_at(bs, FAT_BS_HEADS), le16_at(bs, FAT_BS_SECS_TRACK), "FAT");
    return 0;
}

// Reads the boot sector and the two sectors after it, so log_fat_boot_sector can reach the FSInfo
// fields. The buffer is at least 1536 bytes, so with sectors smaller than 512 bytes the fixed
// offsets still land in zeroed memory.
int check_FAT(disk_dev_t *disk, part_rec_t *partition, int verbose)
{
    const uint32_t size = 3 * disk->sector_size;
    auto *buffer = static_cast<uint8_t *>(zalloc_or_die(std::max<uint32_t>(size, 3 * 512)));
    if (!disk_read_exact(disk, buffer, size, partition->part_offset)) {
        screen_and_log(LOG_LEVEL_ERROR, "check_FAT: can't read FAT boot sector\n");
        free(buffer);
        return 1;
    }
    int res = test_FAT(disk, buffer, partition, verbose);
    if (res != 0) {
        if (verbose > 0) {
            log_message(LOG_LEVEL_ERROR, "\n\ntest_FAT()\n");
            log_partition_line(disk, partition);
            // upart_type may already have been set by test_FAT before the check that failed, and
            // it chooses whether the FAT32 fields are dumped.
            log_fat_boot_sector(buffer, partition->upart_type, disk->sector_size);
        }
    } else {
        set_FAT_info(disk, buffer, partition);
    }
    free(buffer);
    return res;
}

int recover_FAT(disk_dev_t *disk, const uint8_t *bs, part_rec_t *partition, int verbose, int backup)
{
    if (test_FAT(disk, bs, partition, verbose) != 0)
        return 1;
    const uint32_t sector_size = le16_at(bs, FAT_BS_SECTOR_SIZE);
    const uint32_t sectors16 = le16_at(bs, FAT_BS_SECTORS);
    const uint64_t sectors = sectors16 != 0 ? sectors16 : le32_at(bs, FAT_BS_TOTAL_SECT);
    // The size comes from the boot sector's total sectors, not from the search.
    partition->part_size = sectors * sector_size;
    partition->sb_primary_offset = 0;
    partition->sb_offset = 0;
    partition->sb_size = 512;
    // A FAT32 backup sits six 512-byte sectors into the volume. The volume's start is
    // known before the info is set, so its text and the root-directory label are right.
    if (partition->upart_type == UP_FAT32 && backup) {
        partition->sb_offset = 6 * 512;
        partition->part_offset -= partition->sb_offset;
    }
    set_FAT_info(disk, bs, partition);
    if (verbose) {
        const chs_t at = partition_chs(disk, partition);
        const char *name = partition->upart_type == UP_FAT12 ? "FAT12"
                           : partition->upart_type == UP_FAT16 ? "FAT16"
                                                                : "FAT32";
        log_message(LOG_LEVEL_INFO, "\n%s at %u/%u/%u\n", name, at.cylinder, at.head, at.sector);
    }
    // The type code depends on the cylinder of the volume's last byte: at most 1024 gives the
    // first code, higher gives the second.
    const uint64_t last_byte = partition->part_offset + partition->part_size - 1;
    switch (partition->upart_type) {
    case UP_FAT12:
        partition->part_type_i386 = 0x01;
        break;
    case UP_FAT16:
        // A FAT16 volume with a 16-bit sector count gets 0x04 wherever it lies.
        if (sectors16 != 0)
            partition->part_type_i386 = 0x04;
        else
            partition->part_type_i386 = offset_to_cylinder(disk, last_byte) <= 1024 ? 0x06 : 0x0E;
        break;
    case UP_FAT32:
        partition->part_type_i386 = offset_to_cylinder(disk, last_byte) <= 1024 ? 0x0B : 0x0C;
        partition->part_type_mac = 13;
        break;
    default:
        log_message(LOG_LEVEL_FATAL, "recover_FAT unknown FAT type\n");
        return 1;
    }
    // Reads the label that set_FAT_info wrote above, so this must follow that call.
    partition->part_type_gpt = (partition->upart_type == UP_FAT32 && strcmp(partition->fs_label, "EFI") == 0)
                                   ? GPT_ENT_TYPE_EFI
                                   : GPT_ENT_TYPE_BASIC_DATA;
    return 0;
}

// Compares at most the first 1000 sectors, 16 sectors at a time, and stops at the first read
// failure or difference. Example: a 2500-sector FAT compares 62 chunks of 16 sectors and one of 8.
// The second copy starts sectors_per_fat sectors after the first.
int comp_FAT(disk_dev_t *disk, const part_rec_t *partition, uint64_t sectors_per_fat, uint64_t first_fat_sector)
{
    const uint32_t ss = disk->sector_size;
    const uint64_t total = std::min<uint64_t>(sectors_per_fat, 1000);
    auto *fat1 = static_cast<uint8_t *>(zalloc_or_die(16 * ss));
    auto *fat2 = static_cast<uint8_t *>(zalloc_or_die(16 * ss));
    // Two runs of small reads, one in each copy: read ahead (by the cache once the disk
    // fails), they are a few disk reads.
    const uint32_t read_ahead = cache_failing_read_ahead_set(CACHE_READAHEAD_128K);
    int res = 0;
    for (uint64_t done = 0; done < total && res == 0;) {
        const uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(16, total - done));
        const uint64_t pos1 = partition->part_offset + (first_fat_sector + done) * ss;
        const uint64_t pos2 = pos1 + sectors_per_fat * ss;
        if (!disk_read_exact(disk, fat1, chunk * ss, pos1)) {
            log_message(LOG_LEVEL_ERROR, "comp_FAT: can't read FAT1\n");
            res = 1;
        } else if (!disk_read_exact(disk, fat2, chunk * ss, pos2)) {
            log_message(LOG_LEVEL_ERROR, "comp_FAT: can't read FAT2\n");
            res = 1;
        } else if (memcmp(fat1, fat2, chunk * ss) != 0) {
            log_message(LOG_LEVEL_ERROR, "FAT differs, FAT sectors=%" PRIu64 "-%" PRIu64 "/%" PRIu64 "\n", done,
                        done + chunk - 1, sectors_per_fat);
            res = 1;
        }
        done += chunk;
    }
    // Restores the earlier read-ahead setting whatever the result.
    cache_failing_read_ahead_set(read_ahead);
    free(fat1);
    free(fat2);
    return res;
}

static void log_fsinfo_value(const char *name, uint32_t value)
{
    // The all-ones value is printed as uninitialised instead of as a count.
    if (value == 0xFFFFFFFFu)
        log_message(LOG_LEVEL_ERROR, "%s uninitialised\n", name);
    else
        log_message(LOG_LEVEL_ERROR, "%s %u\n", name, value);
}

void log_fat_boot_sector(const uint8_t *buffer, uint32_t upart_type, uint32_t sector_size)
{
    const uint8_t *bs = buffer;
    log_message(LOG_LEVEL_ERROR, "sector_size  %u\n", le16_at(bs, FAT_BS_SECTOR_SIZE));
    log_message(LOG_LEVEL_ERROR, "cluster_size %u\n", bs[FAT_BS_CLUSTER_SIZE]);
    log_message(LOG_LEVEL_ERROR, "reserved     %u\n", le16_at(bs, FAT_BS_RESERVED));
    log_message(LOG_LEVEL_ERROR, "fats         %u\n", bs[FAT_BS_FATS]);
    log_message(LOG_LEVEL_ERROR, "dir_entries  %u\n", le16_at(bs, FAT_BS_DIR_ENTRIES));
    log_message(LOG_LEVEL_ERROR, "sectors      %u\n", le16_at(bs, FAT_BS_SECTORS));
    log_message(LOG_LEVEL_ERROR, "media        %02X\n", bs[FAT_BS_MEDIA]);
    log_message(LOG_LEVEL_ERROR, "fat_length   %u\n", le16_at(bs, FAT_BS_FAT_LENGTH));
    log_message(LOG_LEVEL_ERROR, "secs_track   %u\n", le16_at(bs, FAT_BS_SECS_TRACK));
    log_message(LOG_LEVEL_ERROR, "heads        %u\n", le16_at(bs, FAT_BS_HEADS));
    log_message(LOG_LEVEL_ERROR, "hidden       %u\n", le32_at(bs, FAT_BS_HIDDEN));
    log_message(LOG_LEVEL_ERROR, "total_sect   %u\n", le32_at(bs, FAT_BS_TOTAL_SECT));
    if (upart_type != UP_FAT32)
        return;
    // The FSInfo sector is taken to follow the boot sector directly in buffer, as check_FAT reads
    // it.
    const uint8_t *info = buffer + sector_size;
    log_message(LOG_LEVEL_ERROR, "fat32_length %u\n", le32_at(bs, FAT_BS_FAT32_LENGTH));
    log_message(LOG_LEVEL_ERROR, "flags        %04X\n", le16_at(bs, FAT_BS_FLAGS));
    // Byte 43 is printed first, then byte 42.
    log_message(LOG_LEVEL_ERROR, "version      %u.%u\n", bs[FAT_BS_VERSION + 1], bs[FAT_BS_VERSION]);
    log_message(LOG_LEVEL_ERROR, "root_cluster %u\n", le32_at(bs, FAT_BS_ROOT_CLUSTER));
    log_message(LOG_LEVEL_ERROR, "info_sector  %u\n", le16_at(bs, FAT_BS_INFO_SECTOR));
    log_message(LOG_LEVEL_ERROR, "backup_boot  %u\n", le16_at(bs, FAT_BS_BACKUP_BOOT));
    log_fsinfo_value("free_count  ", le32_at(info, FAT_FSINFO_FREE_COUNT));
    log_fsinfo_value("next_free   ", le32_at(info, FAT_FSINFO_NEXT_FREE));
}
