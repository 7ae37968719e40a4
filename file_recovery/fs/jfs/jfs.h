#pragma once
// JFS: the superblock at +32 KiB recognised and described (jfs.cpp).
#include <cstdint>

#include "file_recovery/partition/partition.h"

int check_JFS(disk_dev_t *disk, part_rec_t *partition, int verbose);
// buffer: the sector at candidate + 32 KiB.
int recover_JFS(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);
