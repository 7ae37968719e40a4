#pragma once
// Logs kept for inspecting partition tables by hand (part_logs.cpp), written to the
// working directory: a partition whose check failed has its first 128 KiB appended to
// "header.log" when a table reader is asked to save headers; a disk's partition list
// is appended to "backup.log" as text and read back from it.
#include <cstdint>

#include "file_recovery/disk/list.h"
#include "file_recovery/partition/partition.h"

// One saved list of "backup.log": its time, the disk's description then, and the
// partitions (records of the disk's format at loading).
struct backup_disk_t {
    list_head_t list;
    uint64_t my_time;
    char description[128];
    part_node_t *list_part;
};

// 0, or -1 when the log could not be written whole (a short read of the partition
// writes zeros in its place and also gives -1).
int save_header(disk_dev_t *disk, const part_rec_t *partition, int verbose);
// 0, or -1 when "backup.log" could not be written.
int partition_save(disk_dev_t *disk, const part_node_t *list, int verbose);
// Every backup of "backup.log" in file order into list_head (initialised here); a
// malformed partition line ends the reading with the backups before it.
void partition_load(disk_dev_t *disk, int verbose, list_head_t *list_head);
void free_backup_list(list_head_t *list_head);
// "cylinder/head/sector" of a sector number at level 8.
void log_chs(const disk_dev_t *disk, uint64_t sector);
