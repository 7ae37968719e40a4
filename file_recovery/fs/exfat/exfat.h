#pragma once
// exFAT: what other folders may call. Recognition from the boot sector and the cluster
// arithmetic (exfat_boot.cpp); the volume opened as a folder context (exfat_dir.cpp);
// its clusters in use taken out of the search space (exfat_used_space.cpp). The rest is
// exfat_internal.h.
#include <cstdint>

#include "file_recovery/fs/dir_ctx.h"
#include "file_recovery/fs/used_space.h"

// Boot-sector field offsets (bytes; little-endian).
enum : uint32_t {
    EXFAT_BS_NAME = 3,            // "EXFAT   "
    EXFAT_BS_PART_OFFSET = 64,    // sectors
    EXFAT_BS_VOLUME_LENGTH = 72,  // sectors
    EXFAT_BS_FAT_OFFSET = 80,     // sectors
    EXFAT_BS_FAT_LENGTH = 84,     // sectors
    EXFAT_BS_CLUSTER_HEAP = 88,   // sectors
    EXFAT_BS_CLUSTER_COUNT = 92,
    EXFAT_BS_ROOT_CLUSTER = 96,
    EXFAT_BS_SECTOR_SHIFT = 108,  // bytes per sector = 1 << this
    EXFAT_BS_CLUSTER_SHIFT = 109, // sectors per cluster = 1 << this
};

// The main boot region spans 12 sectors; its copy follows it.
#define EXFAT_BOOT_REGION_SECTORS 12u

int check_exFAT(disk_dev_t *disk, part_rec_t *partition, int verbose);
// 0 when the sector is an exFAT boot sector whose sector and cluster shifts are ones
// the format allows (512 B to 4 KiB sectors, clusters up to 32 MiB).
int test_exFAT(const uint8_t *boot_sector, part_rec_t *partition);
// A backup boot sector (found 12 sectors in) moves part_offset back to the volume.
int recover_exFAT(disk_dev_t *disk, const uint8_t *boot_sector, part_rec_t *partition, int verbose, int backup);
int set_exFAT_info(const uint8_t *boot_sector, part_rec_t *partition);
// Byte offset of a cluster inside the partition, in 64 bits; UINT64_MAX for a boot
// sector whose shifts test_exFAT refuses.
uint64_t exfat_cluster_offset(const uint8_t *boot_sector, uint32_t cluster);
// Reads one cluster into buffer; returns what pread returned (-1 without a read for a
// boot sector whose shifts test_exFAT refuses).
int32_t exfat_read_cluster(disk_dev_t *disk, const part_rec_t *partition, const uint8_t *boot_sector, void *buffer,
                           uint32_t cluster);

// Opens the volume as a folder context: 0, or -1 when its boot sector can't be read or
// its shifts are ones the format does not allow.
int exfat_dir_open(disk_dev_t *disk, const part_rec_t *partition, dir_ctx_t *ctx);
// The region before the cluster heap and every cluster the allocation bitmap marks go to
// the sink; returns the cluster size, or 0 when nothing was reduced (a boot sector that
// can't be read or used, no allocation bitmap).
uint32_t exfat_remove_used_space(disk_dev_t *disk, const part_rec_t *partition, const used_space_sink_t *sink);
