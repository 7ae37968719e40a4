#pragma once
// ISO 9660: the primary volume descriptor at +32 KiB (iso.cpp).
#include <cstdint>

#include "file_recovery/partition/partition.h"

#define ISO_DESCRIPTOR_OFFSET 32768u

// The label, and the block size when both copies of the volume size and of the block
// size agree.
void set_ISO_info(const uint8_t *descriptor, part_rec_t *partition);
int check_ISO(disk_dev_t *disk, part_rec_t *partition, int verbose);
// buffer: the volume descriptor at candidate + 32 KiB (its first 1 KiB at least).
int recover_ISO(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);
