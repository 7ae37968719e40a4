// The folder context of a FAT or exFAT volume just opened.
#include "file_recovery/fs/dir_ctx.h"

#include "file_recovery/disk/time_util.h"

#include <cstring>

// run_control, keep_going and reserved are not touched either, so they keep whatever the caller
// put there.
void open_cluster_fs_ctx(dir_ctx_t *ctx, uint32_t list_flags, dir_read_fn read_dir, dir_copy_fn copy_file,
                         dir_copy_to_memory_fn copy_to_memory, dir_close_fn close, void *private_data)
{
    init_time_offset();
    // path_push treats "/" as empty, so the first folder joined becomes "/name" and not "//name".
    strcpy(ctx->path, "/");
    ctx->start_inode = 0;
    ctx->verbose = 0;
    ctx->list_flags = list_flags;
    ctx->fs_kind = 1;
    ctx->read_dir = read_dir;
    ctx->copy_file = copy_file;
    ctx->copy_to_memory = copy_to_memory;
    ctx->close = close;
    ctx->private_data = private_data;
    // With no entry, dir_partition reads the start folder with flags and size 0, which means
    // through its cluster chain.
    ctx->dir_entry = nullptr;
}
