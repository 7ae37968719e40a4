#pragma once
// XFS: the superblock at the volume's first byte recognised and described (xfs.cpp).
#include <cstdint>

#include "file_recovery/partition/partition.h"

// sb: the first 512 bytes. 0 when XFS; upart_type becomes XFS 1 to 4 by the version.
int test_xfs(disk_dev_t *disk, const uint8_t *sb, part_rec_t *partition, int verbose);
void set_xfs_info(const uint8_t *sb, part_rec_t *partition);
int check_xfs(disk_dev_t *disk, part_rec_t *partition, int verbose);
// buffer: the data at the candidate.
int recover_xfs(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);
