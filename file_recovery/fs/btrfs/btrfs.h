#pragma once
// btrfs: the superblock at +64 KiB recognised and described (btrfs.cpp).
#include <cstdint>

#include "file_recovery/partition/partition.h"

#define BTRFS_SUPERBLOCK_OFFSET 65536u
#define BTRFS_SUPERBLOCK_SIZE 4096u

int check_btrfs(disk_dev_t *disk, part_rec_t *partition, int verbose);
// buffer: the 4096 bytes at candidate + 64 KiB.
int recover_btrfs(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);
