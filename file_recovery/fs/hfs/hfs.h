#pragma once
// HFS (the master directory block) and HFS+/HFSX (the volume header), both 1 KiB into
// the volume with a backup copy 1 KiB before its end (hfs.cpp, hfsp.cpp).
#include <cstdint>

#include "file_recovery/partition/partition.h"

#define HFS_HEADER_OFFSET 1024u

// mdb: the master directory block. 0 when HFS (upart_type 15).
int test_HFS(disk_dev_t *disk, const uint8_t *mdb, part_rec_t *partition, int verbose, int dump);
// vh: the volume header. 0 when HFS+ (16) or HFSX (17).
int test_HFSP(disk_dev_t *disk, const uint8_t *vh, part_rec_t *partition, int verbose, int dump);
int check_HFS(disk_dev_t *disk, part_rec_t *partition, int verbose);
int check_HFSP(disk_dev_t *disk, part_rec_t *partition, int verbose);
// buffer: the header at candidate + 1024, or with backup set the copy at the candidate
// (then part_offset moves back to the volume's start).
int recover_HFS(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);
int recover_HFSP(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int backup);

// What both recognisers fill in a record found by a search.
void set_hfs_type_codes(part_rec_t *partition);
