#pragma once
// BSD disklabels in the volume's second sector: FreeBSD (8 slots) and OpenBSD (16)
// (bsd.cpp).
#include <cstdint>

#include "file_recovery/partition/partition.h"

#define BSD_DISKMAGIC 0x82564557u

// label: the sector at +512; slots: 8 or 16. 0 when a label with at most that many
// slots whose checksum holds (upart_type 13 or 33).
int test_BSD(disk_dev_t *disk, const uint8_t *label, part_rec_t *partition, int verbose, unsigned int slots);
int check_BSD(disk_dev_t *disk, part_rec_t *partition, int verbose, unsigned int slots);
// buffer: the sector at candidate + 512; tries 8 slots, then 16.
int recover_BSD(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);
