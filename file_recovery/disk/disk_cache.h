#pragma once
// The read cache: a disk record that wraps another and serves reads from 16 lines.
#include <cstdint>

#include "file_recovery/disk/disk.h"

// The wrapper in place of the disk; mode bit 4 gives an 8 KiB read-ahead, else bit 8
// a 32 KiB one.
disk_dev_t *new_disk_cache(disk_dev_t *disk, uint32_t mode);
