#pragma once
// cramfs: the superblock at the volume's start, or after a 512-byte pad (cramfs.cpp).
#include <cstdint>

#include "file_recovery/partition/partition.h"

#define CRAMFS_MAGIC 0x28CD3D45u

int check_cramfs(disk_dev_t *disk, part_rec_t *partition, int verbose);
// buffer: the superblock (the sector at the candidate, or at candidate + 512).
int recover_cramfs(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);
