#pragma once
// Probes that ask what starts at a candidate volume start (the record's part_offset).
// Each looks for signatures at one fixed distance from the candidate and lets the
// format's recover_ recogniser fill the record. Results: 1 filled, 0 nothing
// recognised, -1 the probe's own read failed (search_type.cpp, search_backup.cpp).
//
// search_type_0, _1 and _2 examine an 8 KiB buffer the caller read at the candidate;
// the others read into the caller's buffer, which must hold at least 8 KiB.
#include <cstdint>

#include "file_recovery/partition/partition.h"

#define SEARCH_BUFFER_SIZE 8192u

int search_type_0(const uint8_t *buffer, disk_dev_t *disk, part_rec_t *partition, int verbose);
int search_type_1(const uint8_t *buffer, disk_dev_t *disk, part_rec_t *partition, int verbose);
int search_type_2(const uint8_t *buffer, disk_dev_t *disk, part_rec_t *partition, int verbose);
int search_type_8(uint8_t *buffer, disk_dev_t *disk, part_rec_t *partition, int verbose);
int search_type_16(uint8_t *buffer, disk_dev_t *disk, part_rec_t *partition, int verbose);
int search_type_64(uint8_t *buffer, disk_dev_t *disk, part_rec_t *partition, int verbose);
int search_type_128(uint8_t *buffer, disk_dev_t *disk, part_rec_t *partition, int verbose);
int search_type_2048(uint8_t *buffer, disk_dev_t *disk, part_rec_t *partition, int verbose);

// Backup copies: the candidate is where the copy lies; on success part_offset has been
// moved back to the start of the volume the copy describes.
int search_FAT_backup(disk_dev_t *disk, uint8_t *buffer, part_rec_t *partition, int verbose);
int search_exFAT_backup(disk_dev_t *disk, uint8_t *buffer, part_rec_t *partition, int verbose);
int search_NTFS_backup(disk_dev_t *disk, uint8_t *buffer, part_rec_t *partition, int verbose);
int search_HFS_backup(disk_dev_t *disk, uint8_t *buffer, part_rec_t *partition, int verbose);
