#pragma once
// HPFS: its boot sector recognised (hpfs.cpp).
#include <cstdint>

#include "file_recovery/partition/partition.h"

// bs: the boot sector. 0 when HPFS (upart_type 18, part_size from the sector).
int test_HPFS(disk_dev_t *disk, const uint8_t *bs, part_rec_t *partition, int verbose);
int check_HPFS(disk_dev_t *disk, part_rec_t *partition, int verbose);
// buffer: the sector at the candidate.
int recover_HPFS(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);
