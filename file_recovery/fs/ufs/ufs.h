#pragma once
// UFS 1 and 2 in either byte order: the superblock at +8 KiB (UFS 1, and UFS 2 on some
// systems) or +64 KiB (UFS 2) (ufs.cpp).
#include <cstdint>

#include "file_recovery/partition/partition.h"

// What a recogniser reads of the superblock: every field it looks at lies below this.
#define UFS_SUPERBLOCK_AREA 1536u

// sb: the superblock. 0 when UFS (upart_type 41 to 44).
int test_ufs(disk_dev_t *disk, const uint8_t *sb, part_rec_t *partition, int verbose);
void set_ufs_info(const uint8_t *sb, part_rec_t *partition);
int check_ufs(disk_dev_t *disk, part_rec_t *partition, int verbose);
// buffer: the superblock area at candidate + 8 KiB (or + 64 KiB for UFS 2).
int recover_ufs(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);
