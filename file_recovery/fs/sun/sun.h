#pragma once
// The x86 Solaris label (VTOC) in the volume's second sector (sun.cpp).
#include <cstdint>

#include "file_recovery/partition/partition.h"

// label: the sector at +512. 0 when a label (upart_type 39); with verbose its slots
// are logged.
int test_sun(disk_dev_t *disk, const uint8_t *label, part_rec_t *partition, int verbose);
int check_sun_i386(disk_dev_t *disk, part_rec_t *partition, int verbose);
// buffer: the sector at candidate + 512.
int recover_sun_i386(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);
