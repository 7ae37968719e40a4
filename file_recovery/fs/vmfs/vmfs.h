#pragma once
// VMFS: the volume header at +1 MiB (vmfs.cpp).
#include <cstdint>

#include "file_recovery/partition/partition.h"

#define VMFS_HEADER_OFFSET 0x100000u
#define VMFS_HEADER_SIZE 1024u
#define VMFS_MAGIC 0xC001D00Du

int check_VMFS(disk_dev_t *disk, part_rec_t *partition, int verbose);
// buffer: the 1024 bytes at candidate + 1 MiB.
int recover_VMFS(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);
