#pragma once
// Reduction of the search space to what a FAT, exFAT or NTFS file system does not use.
// Each removes the clusters in use and returns the cluster size, which becomes the
// carving pass's block size, or 0 when nothing was reduced.
#include <cstdint>

#include "file_recovery/disk/disk.h"
#include "file_recovery/partition/partition.h"

uint32_t fat_remove_used_space(disk_dev_t *disk, const part_rec_t *partition);
uint32_t exfat_remove_used_space(disk_dev_t *disk, const part_rec_t *partition);
uint32_t ntfs_remove_used_space(disk_dev_t *disk, const part_rec_t *partition);

// The reduction for the partition's file-system type; 0 for every other type.
uint32_t free_space_reduce(disk_dev_t *disk, const part_rec_t *partition);
