#pragma once
// FAT12/16/32: what other folders may call. Recognition from the boot sector and its
// relatives OS/2 Multiboot and FATX (fat_boot.cpp, fat_info.cpp, fat_relatives.cpp);
// the volume opened as a folder context (fat_dir.cpp); its clusters in use taken out of
// the search space (fat_used_space.cpp). The rest is fat_internal.h.
#include <cstdint>

#include "file_recovery/fs/dir_ctx.h"
#include "file_recovery/fs/used_space.h"

// Boot-sector field offsets (bytes; little-endian).
enum : uint32_t {
    FAT_BS_JUMP = 0,
    FAT_BS_SECTOR_SIZE = 11,
    FAT_BS_CLUSTER_SIZE = 13, // sectors per cluster
    FAT_BS_RESERVED = 14,
    FAT_BS_FATS = 16,
    FAT_BS_DIR_ENTRIES = 17,
    FAT_BS_SECTORS = 19, // 16-bit total
    FAT_BS_MEDIA = 21,
    FAT_BS_FAT_LENGTH = 22,
    FAT_BS_SECS_TRACK = 24,
    FAT_BS_HEADS = 26,
    FAT_BS_HIDDEN = 28,
    FAT_BS_TOTAL_SECT = 32, // 32-bit total
    FAT_BS_FAT32_LENGTH = 36,
    FAT_BS_BOOT_SIG = 38, // FAT12/16: 0x29 when the label fields are valid
    FAT_BS_FLAGS = 40,
    FAT_BS_VERSION = 42,     // FAT32: minor, major
    FAT_BS_LABEL = 43,       // FAT12/16
    FAT_BS_ROOT_CLUSTER = 44,
    FAT_BS_INFO_SECTOR = 48,
    FAT_BS_BACKUP_BOOT = 50,
    FAT_BS_FS_TYPE = 54,     // FAT12/16 type text
    FAT_BS_DRIVE_NUMBER = 64, // FAT32
    FAT32_BS_LABEL = 71,
    FAT32_BS_FS_TYPE = 82,
    FAT_FSINFO_FREE_COUNT = 488, // in the FSInfo sector
    FAT_FSINFO_NEXT_FREE = 492,
};

int check_FAT(disk_dev_t *disk, part_rec_t *partition, int verbose);
// boot_sector: at least one sector. 0 when FAT (upart_type set to 9, 10 or 11).
int test_FAT(disk_dev_t *disk, const uint8_t *boot_sector, part_rec_t *partition, int verbose);
int recover_FAT(disk_dev_t *disk, const uint8_t *boot_sector, part_rec_t *partition, int verbose, int backup);
int set_FAT_info(disk_dev_t *disk, const uint8_t *boot_sector, part_rec_t *partition);
void fat32_set_part_name(disk_dev_t *disk, part_rec_t *partition, const uint8_t *boot_sector);
// 0 valid, 1 invalid (control bytes, bytes 0x80 and above, or a character a name
// can't hold).
int is_valid_fat_label(const char *label);
// 0 when the first min(sectors_per_fat, 1000) sectors of both FAT copies are equal.
int comp_FAT(disk_dev_t *disk, const part_rec_t *partition, uint64_t sectors_per_fat, uint64_t first_fat_sector);
// buffer: the boot sector followed by the FSInfo sector.
void log_fat_boot_sector(const uint8_t *buffer, uint32_t upart_type, uint32_t sector_size);

int check_OS2MB(disk_dev_t *disk, part_rec_t *partition, int verbose);
int test_OS2MB(disk_dev_t *disk, const uint8_t *boot_sector, part_rec_t *partition, int verbose, int dump);
int recover_OS2MB(disk_dev_t *disk, const uint8_t *boot_sector, part_rec_t *partition, int verbose, int backup);

int check_FATX(disk_dev_t *disk, part_rec_t *partition, int verbose);
int test_FATX(const uint8_t *buffer, part_rec_t *partition);
int recover_FATX(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);

// buffer: a cluster's first 64 bytes; 1 when they are the "." and ".." entries
// (fat_entries.cpp).
int is_fat_directory(const uint8_t *buffer);
// The entries of size bytes of folder entries appended to list as file entries
// (LIST_FLAG_DELETED takes deleted ones too; LIST_FLAG_FAT12/16 mask the clusters);
// the unformat pass reads old folder clusters with it (fat_entries.cpp).
int fat_parse_dir_entries(const uint8_t *buffer, uint32_t size, uint32_t list_flags, list_head_t *list);

// Opens the volume as a folder context: 0, or -1 when its boot sector can't be read.
int fat_dir_open(disk_dev_t *disk, const part_rec_t *partition, dir_ctx_t *ctx);
// Every cluster whose FAT entry is not zero, and the area before the first cluster, go
// to the sink; returns the cluster size, or 0 when nothing was reduced (a partition
// not of a FAT type, a boot sector that can't be read or describes no cluster).
uint32_t fat_remove_used_space(disk_dev_t *disk, const part_rec_t *partition, const used_space_sink_t *sink);
