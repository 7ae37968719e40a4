#pragma once
// A recogniser's problem goes both to the screen buffer and to the log.
#include <cstdint>

#include "file_recovery/disk/disk.h"
#include "file_recovery/partition/partition.h"

void screen_and_log(uint32_t level, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Warnings for heads and sectors per track of a boot sector (of file system `fs`, as
// "FAT" or "NTFS") that differ from the disk's geometry.
void warn_geometry_mismatch(const disk_dev_t *disk, uint32_t heads, uint32_t secs_track, const char *fs);

// info = "<fs>, blocksize=%u", or "<fs> found using backup sector, blocksize=%u" for a
// structure found through its backup copy (sb_offset set).
void set_blocksize_info(part_rec_t *partition, const char *fs);
