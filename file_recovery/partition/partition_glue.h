#pragma once
// Partition records as the file-system layer sees them.
#include "file_recovery/disk/disk.h"
#include "file_recovery/partition/partition.h"

// 1 when the partition's type code for its own table (Intel, Sun, Mac) is 0x83.
int is_linux_type_code(const part_rec_t *partition);
// The partition's one-line description to the engine log.
void log_partition_line(disk_dev_t *disk, const part_rec_t *partition);
