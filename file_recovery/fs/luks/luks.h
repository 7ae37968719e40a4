#pragma once
// LUKS: the header at the volume's first byte recognised (luks.cpp).
#include <cstdint>

#include "file_recovery/partition/partition.h"

int check_LUKS(disk_dev_t *disk, part_rec_t *partition, int verbose);
// buffer: the data at the candidate. A null partition only tests.
int recover_LUKS(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);
