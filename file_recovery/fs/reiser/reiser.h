#pragma once
// ReiserFS 3.x and Reiser4: the superblock at +64 KiB recognised and described
// (reiser.cpp).
#include <cstdint>

#include "file_recovery/partition/partition.h"

#define REISER_SUPERBLOCK_OFFSET 65536u
// What the recognisers read there: the superblock and, for Reiser4, the format
// superblock one 4 KiB block after it.
#define REISER_SUPERBLOCK_AREA 4608u

// sb: the ReiserFS 3.x superblock. 0 when recognised (upart_type 35, 36 or 37).
int test_rfs(disk_dev_t *disk, const uint8_t *sb, part_rec_t *partition, int verbose);
void set_rfs_info(const uint8_t *sb, part_rec_t *partition);
// ReiserFS 3.x, then Reiser4.
int check_rfs(disk_dev_t *disk, part_rec_t *partition, int verbose);
// buffer: the 4608 bytes at candidate + 64 KiB.
int recover_rfs(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);
