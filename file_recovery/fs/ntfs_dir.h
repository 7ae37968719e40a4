#pragma once
// NTFS opened as a folder context through the NTFS library.
#include "file_recovery/fs/dir_ctx.h"

int ntfs_dir_open(disk_dev_t *disk, const part_rec_t *partition, dir_ctx_t *ctx, int verbose);
