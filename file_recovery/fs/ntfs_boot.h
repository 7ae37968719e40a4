#pragma once
// NTFS recognition from the boot sector, and the volume name read from the volume
// record of the master file table.
#include <cstdint>

#include "file_recovery/partition/partition.h"

// Boot-sector field offsets (bytes; little-endian).
enum : uint32_t {
    NTFS_BS_NAME = 3, // "NTFS"
    NTFS_BS_SECTOR_SIZE = 11,
    NTFS_BS_CLUSTER_SIZE = 13, // sectors per cluster
    NTFS_BS_RESERVED = 14,
    NTFS_BS_FAT_LENGTH = 22,
    NTFS_BS_SECS_TRACK = 24,
    NTFS_BS_HEADS = 26,
    NTFS_BS_SECTORS32 = 32,
    NTFS_BS_SECTORS = 40, // 64-bit; the volume is one sector longer
    NTFS_BS_MFT_LCN = 48,
    NTFS_BS_MFTMIRR_LCN = 56,
    NTFS_BS_CLUSTERS_PER_MFT_RECORD = 64,   // signed
    NTFS_BS_CLUSTERS_PER_INDEX_RECORD = 68, // signed
};

// Bounds of an MFT record size taken from a boot sector.
#define NTFS_MFT_RECORD_MIN 256u
#define NTFS_MFT_RECORD_MAX 65536u

int check_NTFS(disk_dev_t *disk, part_rec_t *partition, int verbose);
int test_NTFS(disk_dev_t *disk, const uint8_t *boot_sector, part_rec_t *partition, int verbose);
// With backup set the sector is the copy in the volume's last sector; part_offset moves
// back to the volume's start, or the copy is refused when that would lie before 0.
int recover_NTFS(disk_dev_t *disk, const uint8_t *boot_sector, part_rec_t *partition, int verbose, int backup);
int set_NTFS_info(disk_dev_t *disk, const uint8_t *boot_sector, part_rec_t *partition);
void read_ntfs_volume_name(disk_dev_t *disk, part_rec_t *partition, const uint8_t *boot_sector);
void log_ntfs_boot_sector(const uint8_t *boot_sector);

// MFT record size in bytes from the boot sector, or 0 when it lies outside 256 B to
// 64 KiB (a hostile or damaged value).
uint32_t ntfs_mft_record_size(const uint8_t *boot_sector);

// Walkers over a raw MFT record [record, end).
const uint8_t *ntfs_first_attribute(const uint8_t *record, const uint8_t *end);
const uint8_t *ntfs_find_attribute(const uint8_t *attr, uint32_t type, const uint8_t *end, int skip_first);
const uint8_t *ntfs_next_attribute(const uint8_t *attr, uint32_t type, const uint8_t *end);
const uint8_t *ntfs_find_volume_name(const uint8_t *record, const uint8_t *end);
// The resident value of an attribute when it lies inside the attribute and the buffer.
const uint8_t *ntfs_attr_value(const uint8_t *attr, const uint8_t *end);
// Starting cluster of the first run of a non-resident attribute; 0 on errors.
int64_t decode_mapping_pairs(const uint8_t *attr, const uint8_t *end);
