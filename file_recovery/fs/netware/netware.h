#pragma once
// Netware partitions: the marker at the volume's first byte (netware.cpp).
#include <cstdint>

#include "file_recovery/partition/partition.h"

int check_netware(disk_dev_t *disk, part_rec_t *partition, int verbose);
// buffer: the sector at the candidate.
int recover_netware(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);
