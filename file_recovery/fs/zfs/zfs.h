#pragma once
// ZFS: the label's boot header at +8 KiB recognised (zfs.cpp).
#include <cstdint>

#include "file_recovery/partition/partition.h"

int check_ZFS(disk_dev_t *disk, part_rec_t *partition, int verbose);
// buffer: the 512 bytes at candidate + 8 KiB. A null partition only tests.
int recover_ZFS(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);
