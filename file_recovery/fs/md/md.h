#pragma once
// Linux MD RAID members: 0.90 superblocks (at the end) and 1.x (1.0 at the end, 1.1 at
// the start, 1.2 at 4 KiB), either byte order (md.cpp, md_info.cpp).
#include <cstdint>

#include "file_recovery/partition/partition.h"

#define MD_SB_BYTES 4096u
#define MD_SB_MAGIC 0xA92B4EFCu

// sb: the 4 KiB holding the superblock. 0 when a superblock of major version 0 or 1 in
// that byte order (upart_type 29 or 30).
int test_MD(disk_dev_t *disk, const uint8_t *sb, part_rec_t *partition, int verbose);
int test_MD_be(disk_dev_t *disk, const uint8_t *sb, part_rec_t *partition, int verbose);
// fs_label (the array's name or "md<minor>") and info (version, level, members).
void set_MD_info(const uint8_t *sb, part_rec_t *partition, int verbose);
int check_MD(disk_dev_t *disk, part_rec_t *partition, int verbose);
// buffer: the 4 KiB holding the superblock at the candidate.
int recover_MD(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);
// The record's end as the end of a member: a 0.90 or 1.0 superblock there fills it and
// moves part_offset to where the 1.0 superblock says the member starts. 0 when found.
int search_MD_end(disk_dev_t *disk, part_rec_t *partition, int verbose);
