#pragma once
// FAT unformat: after a FAT volume was formatted again its old directory clusters
// usually still lie in the data area, each naming its files with their first cluster
// and size. The pass finds them, works out the old cluster size and where cluster 2
// was, and copies every file the old directories describe, taken as contiguous, to
// "<output folder>.<n>/inode_<directory cluster>/<name>".
#include <cstdint>

#include "file_recovery/disk/disk.h"
#include "file_recovery/disk/list.h"
#include "file_recovery/partition/partition.h"

struct scan_params_t;
struct scan_options_t;
struct file_entry_t;

// A directory cluster found: its sector on the disk and its "." entry's cluster.
struct fat_sample_t {
    uint64_t sector;
    uint32_t cluster;
};

#define FAT_UNFORMAT_SAMPLES 10

// The unformat step: sampling, selection, then the copy walk. Returns the walk's
// result, or 0 when no cluster size was found or the old volume began before the
// partition.
int fat_unformat(scan_params_t *params, const scan_options_t *options, list_head_t *list);
// Samples directory clusters through the search space and selects the cluster size.
// 1 with *sectors_per_cluster and *cluster2_sector set, else 0.
int fat_cluster_size_scan(disk_dev_t *disk, const part_rec_t *partition, int verbose,
                          uint32_t *sectors_per_cluster, uint64_t *cluster2_sector, list_head_t *list,
                          const scan_params_t *params);
// The same by reading the partition one sector at a time from past where its FATs
// would end (sectors counted from the partition start).
int find_sectors_per_cluster(disk_dev_t *disk, const part_rec_t *partition, int verbose,
                             uint32_t *sectors_per_cluster, uint64_t *cluster2_sector, uint32_t fat_type,
                             const scan_params_t *params);
// The selection over the samples; fat_type 0 takes any FAT type.
int find_sectors_per_cluster_aux(const fat_sample_t *samples, uint32_t count, uint32_t *sectors_per_cluster,
                                 uint64_t *cluster2_sector, int verbose, uint64_t partition_sectors,
                                 uint32_t fat_type);
// UP_FAT12, UP_FAT16 or UP_FAT32 by the cluster count.
uint32_t fat_type_from_clusters(uint64_t clusters);
// The copy walk from cluster 2 at byte offset cluster2_offset. A file of the same first
// cluster and size as one already copied is not copied again, and no cluster's data is
// copied more than twice: a file that would copy one a third time is skipped (logged),
// the rest of its folder is walked, and the output stays within twice the data area.
// Returns 0, 1 when stopped, 3 when an output could not be written (the destination
// refused it; the walk ends).
int fat_unformat_aux(scan_params_t *params, const scan_options_t *options, uint64_t cluster2_offset,
                     list_head_t *list);
// Copies one file of an old directory to "<base>.<folder_number>/inode_<dir_cluster>/",
// under its name (or "f<sector>-<name>" when that is taken; never replacing a file, a
// free numbered name after that), written under its temporary name until whole. 0, or
// -1 when a cluster could not be read (zeros in its place; kept, not counted),
// FAT_COPY_CREATE_FAILED when the output could not be made, or FAT_COPY_WRITE_FAILED
// when the destination refused a write or the finish (flush, close or real name; the
// output is removed), whatever the reads did.
#define FAT_COPY_WRITE_FAILED (-2)
#define FAT_COPY_CREATE_FAILED (-3)
int fat_copy_file(disk_dev_t *disk, const part_rec_t *partition, uint32_t cluster_size, uint64_t cluster2_offset,
                  const char *base, uint32_t folder_number, uint32_t dir_cluster, const file_entry_t *entry,
                  uint64_t cluster_count);
