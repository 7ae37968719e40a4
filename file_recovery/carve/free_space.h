#pragma once
// Reduction of the search space to what the partition's file system does not use,
// through the "remove used space" routine of its row of the opener table (FAT, exFAT
// and NTFS have one).
#include <cstdint>

#include "file_recovery/disk/disk.h"
#include "file_recovery/fs/used_space.h"
#include "file_recovery/partition/partition.h"

// The sink over the search space (list_search_space) that stops with the scan
// (scan_params' run control).
extern const used_space_sink_t search_space_sink;

// Takes the clusters in use out of the search space and returns the cluster size,
// which becomes the carving pass's block size; 0 when nothing was reduced (a type
// without the routine, a file system that can't be read).
uint32_t free_space_reduce(disk_dev_t *disk, const part_rec_t *partition);
