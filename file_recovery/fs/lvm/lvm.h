#pragma once
// LVM physical volumes: LVM1 (its header at the start) and LVM2 (its label in the
// second sector) (lvm.cpp).
#include <cstdint>

#include "file_recovery/partition/partition.h"

// buffer: at least 1 KiB at the volume's start. 0 when an LVM1 physical volume.
int test_LVM(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose);
// label: the sector at +512. 0 when an LVM2 label.
int test_LVM2(disk_dev_t *disk, const uint8_t *label, part_rec_t *partition, int verbose);
int check_LVM(disk_dev_t *disk, part_rec_t *partition, int verbose);
int check_LVM2(disk_dev_t *disk, part_rec_t *partition, int verbose);
// An LVM1 physical volume, else an LVM2 one: what an LVM partition type promises.
int check_LVM_or_LVM2(disk_dev_t *disk, part_rec_t *partition, int verbose);
// buffer: the data at the candidate.
int recover_LVM(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);
// buffer: the sector at candidate + 512.
int recover_LVM2(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);
