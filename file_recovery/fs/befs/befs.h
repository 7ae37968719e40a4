#pragma once
// BeFS: the superblock in the volume's second sector (befs.cpp).
#include <cstdint>

#include "file_recovery/partition/partition.h"

#define BEFS_MAGIC1 0x42465331u

int check_BeFS(disk_dev_t *disk, part_rec_t *partition, int verbose);
// buffer: the sector at candidate + 512.
int recover_BeFS(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);
