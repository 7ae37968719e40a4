#pragma once
// I/O redirection: reads of chosen byte ranges of a disk come from another place on the
// same disk (a backup superblock read in place of a damaged primary one).
#include "file_recovery/disk/disk.h"

#include <cstdint>

struct io_redir_range_t {
    uint64_t source_offset;
    uint64_t new_offset;
    uint32_t size;
    io_redir_range_t *prev;
    io_redir_range_t *next;
};

// The data of a redirected disk: its own record as it was, and the ranges by source.
struct io_redir_t {
    disk_dev_t *saved;
    io_redir_range_t *ranges;
};

// 0 added, 1 refused (the start lies inside a range already redirected).
int io_redir_add_redir(disk_dev_t *disk, uint32_t size, uint64_t source_offset, uint64_t new_offset);
// 0 removed, 1 no such range or no redirection. Removing the last range gives the
// disk its own record back.
int io_redir_del_redir(disk_dev_t *disk, uint64_t source_offset);
