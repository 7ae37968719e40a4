/*
 * Recognises an NTFS boot sector and turns it into partition details. test_NTFS rejects a sector
 * whose FAT-only fields aren't zero, whose name isn't NTFS or whose cluster size isn't a power of
 * two up to 128, warns about geometry and sector size mismatches, and rejects a volume larger than
 * a known partition. check_NTFS reads the partition's first 512 bytes and tests them. recover_NTFS
 * tests a sector found by a scan and, for the backup copy at the volume's end, moves the partition
 * start back to the volume's first byte. Both finish with set_NTFS_info, which sets the block size
 * and reads the volume name.
 */
#include "file_recovery/fs/ntfs/ntfs.h"

#include "file_recovery/disk/log.h"
#include "file_recovery/disk/screen_buffer.h"
#include "file_recovery/fs/fs_messages.h"
#include "file_recovery/fs/fs_util.h"
#include "file_recovery/partition/fs_types.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

int test_NTFS(disk_dev_t *disk, const uint8_t *bs, part_rec_t *partition, int verbose)
{
    // A return of 1 means not NTFS: the fields a FAT boot sector uses must all be zero here, and
    // the sector count may not be zero.
    if (!has_boot_signature(bs) || le16_at(bs, NTFS_BS_RESERVED) != 0 || bs[16] != 0 || bs[17] != 0 ||
        bs[18] != 0 || bs[19] != 0 || bs[20] != 0 || le16_at(bs, NTFS_BS_FAT_LENGTH) != 0 ||
        le32_at(bs, NTFS_BS_SECTORS32) != 0 || memcmp(bs + NTFS_BS_NAME, "NTFS", 4) != 0 ||
        le64_at(bs, NTFS_BS_SECTORS) == 0)
        return 1;
    switch (bs[NTFS_BS_CLUSTER_SIZE]) {
    case 1: case 2: case 4: case 8: case 16: case 32: case 64: case 128:
        break;
    default:
        return 1;
    }
    if (verbose) {
        const chs_t at = partition_chs(disk, partition);
        log_message(LOG_LEVEL_INFO, "NTFS at %u/%u/%u\n", at.cylinder, at.head, at.sector);
    }
    const uint32_t heads = le16_at(bs, NTFS_BS_HEADS);
    const uint32_t secs_track = le16_at(bs, NTFS_BS_SECS_TRACK);
    const uint32_t sector_size = le16_at(bs, NTFS_BS_SECTOR_SIZE);
    // Geometry and sector size mismatches only warn; the sector is still accepted.
    warn_geometry_mismatch(disk, heads, secs_track, "NTFS");
    if (sector_size != disk->sector_size)
        screen_and_log(LOG_LEVEL_WARNING, "Warning: number of bytes per sector mismatches %u (NTFS) != %u (HD)\n",
                       sector_size, disk->sector_size);
    // The stored count leaves out the last sector, which recover_NTFS treats as the backup copy's
    // place: 2047 sectors of 512 bytes give 1048576 bytes.
    const uint64_t size = (le64_at(bs, NTFS_BS_SECTORS) + 1) * sector_size;
    // A partition size of zero is unknown and is not compared.
    if (partition->part_size != 0 && size > partition->part_size) {
        screen_and_log(LOG_LEVEL_ERROR, "Error: size boot_sector %" PRIu64 " > partition %" PRIu64 "\n",
                       size / disk->sector_size, partition->part_size / disk->sector_size);
        return 1;
    }
    if (verbose && size != partition->part_size)
        log_message(LOG_LEVEL_INFO, "Info: size boot_sector %" PRIu64 ", partition %" PRIu64 "\n",
                    size / disk->sector_size, partition->part_size / disk->sector_size);
    partition->upart_type = UP_NTFS;
    return 0;
}

int check_NTFS(disk_dev_t *disk, part_rec_t *partition, int verbose)
{
    uint8_t bs[512];
    if (!disk_read_exact(disk, bs, sizeof(bs), partition->part_offset) ||
        test_NTFS(disk, bs, partition, verbose) != 0)
        return 1;
    set_NTFS_info(disk, bs, partition);
    return 0;
}

int set_NTFS_info(disk_dev_t *disk, const uint8_t *bs, part_rec_t *partition)
{
    partition->fs_label[0] = '\0';
    // For example, 512 bytes per sector times 8 sectors per cluster gives 4096.
    partition->blocksize = le16_at(bs, NTFS_BS_SECTOR_SIZE) * bs[NTFS_BS_CLUSTER_SIZE];
    set_blocksize_info(partition, "NTFS");
    read_ntfs_volume_name(disk, partition, bs);
    return 0;
}

void log_ntfs_boot_sector(const uint8_t *bs)
{
    log_message(LOG_LEVEL_INFO, "filesystem size           %" PRIu64 "\n", le64_at(bs, NTFS_BS_SECTORS) + 1);
    log_message(LOG_LEVEL_INFO, "sectors_per_cluster       %u\n", bs[NTFS_BS_CLUSTER_SIZE]);
    log_message(LOG_LEVEL_INFO, "mft_lcn                   %" PRIu64 "\n", le64_at(bs, NTFS_BS_MFT_LCN));
    log_message(LOG_LEVEL_INFO, "mftmirr_lcn               %" PRIu64 "\n", le64_at(bs, NTFS_BS_MFTMIRR_LCN));
    log_message(LOG_LEVEL_INFO, "clusters_per_mft_record   %d\n",
                static_cast<int8_t>(bs[NTFS_BS_CLUSTERS_PER_MFT_RECORD]));
    log_message(LOG_LEVEL_INFO, "clusters_per_index_record %d\n",
                static_cast<int8_t>(bs[NTFS_BS_CLUSTERS_PER_INDEX_RECORD]));
}

int recover_NTFS(disk_dev_t *disk, const uint8_t *bs, part_rec_t *partition, int verbose, int backup)
{
    if (test_NTFS(disk, bs, partition, verbose) != 0)
        return 1;
    if (verbose)
        log_ntfs_boot_sector(bs);
    const uint64_t size = (le64_at(bs, NTFS_BS_SECTORS) + 1) * le16_at(bs, NTFS_BS_SECTOR_SIZE);
    partition->sb_primary_offset = 0;
    partition->sb_size = 512;
    if (backup) {
        // The backup sits in the volume's last sector, so the start lies size - sector_size bytes
        // earlier: a backup at byte 1048064 of a 1048576-byte volume gives start 0, and a backup
        // found nearer the disk start than that is refused.
        if (partition->part_offset + disk->sector_size < size) {
            log_message(LOG_LEVEL_WARNING, "NTFS part_offset=%" PRIu64 ", part_size=%" PRIu64 ", sector_size=%u\n",
                        partition->part_offset, size, disk->sector_size);
            log_message(LOG_LEVEL_WARNING, "NTFS partition cannot be added (part_offset<part_size).\n");
            return 1;
        }
        partition->sb_offset = size - disk->sector_size;
        partition->part_offset -= partition->sb_offset;
        if (verbose > 1) {
            log_message(LOG_LEVEL_INFO, "NTFS part_offset=%" PRIu64 ", part_size=%" PRIu64 ", sector_size=%u\n",
                        partition->part_offset, size, disk->sector_size);
            log_message(LOG_LEVEL_INFO, "part_offset=%" PRIu64 "\n", partition->part_offset);
        }
    } else {
        partition->sb_offset = 0;
    }
    partition->part_size = size;
    partition->part_type_i386 = 0x07;
    partition->part_type_gpt = GPT_ENT_TYPE_BASIC_DATA;
    set_NTFS_info(disk, bs, partition);
    return 0;
}
