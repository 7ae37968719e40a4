#pragma once
// GFS2: the superblock at +64 KiB recognised (gfs2.cpp).
#include <cstdint>

#include "file_recovery/partition/partition.h"

int check_gfs2(disk_dev_t *disk, part_rec_t *partition, int verbose);
// buffer: the data at candidate + 64 KiB.
int recover_gfs2(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);
