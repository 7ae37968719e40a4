#pragma once
// WBFS: the head at the volume's first byte (wbfs.cpp).
#include <cstdint>

#include "file_recovery/partition/partition.h"

#define WBFS_HEAD_SIZE 1024u

int check_WBFS(disk_dev_t *disk, part_rec_t *partition, int verbose);
// buffer: the data at the candidate.
int recover_WBFS(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);
