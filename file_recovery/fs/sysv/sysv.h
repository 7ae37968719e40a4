#pragma once
// System V release 4 file systems: the superblock in the volume's second sector, either
// byte order (sysv.cpp).
#include <cstdint>

#include "file_recovery/partition/partition.h"

// sb: the sector at +512. 0 when SysV4 (upart_type 40).
int test_sysv(disk_dev_t *disk, const uint8_t *sb, part_rec_t *partition, int verbose);
int check_sysv(disk_dev_t *disk, part_rec_t *partition, int verbose);
// buffer: the sector at candidate + 512.
int recover_sysv(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);
