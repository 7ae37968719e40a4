#pragma once
// Linux swap areas, old and new format, 4 and 8 KiB pages (swap.cpp).
#include <cstdint>

#include "file_recovery/partition/partition.h"

#define SWAP_AREA_HEAD 8192u

// buffer: the area's first 8 KiB. 0 when swap; upart_type becomes 21 to 25.
int test_swap(const uint8_t *buffer, part_rec_t *partition);
void set_swap_info(const uint8_t *buffer, part_rec_t *partition);
int check_Linux_SWAP(disk_dev_t *disk, part_rec_t *partition, int verbose);
// buffer: the first 8 KiB at the candidate.
int recover_swap(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);
