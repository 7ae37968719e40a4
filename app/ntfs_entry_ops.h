#pragma once
// The NTFS copies the export and the preview make of a listed entry, each of the
// entry's own stream: to a file under the context's output folder, or into a buffer
// of a given length. They are reached through this table so that the NTFS layer
// plugs in at one place; an unset operation fails the copy.
#include <cstdint>

#include "file_recovery/fs/dir_ctx.h"

struct ntfs_entry_ops_t {
    // 0, or negative when the file could not be written whole.
    int (*to_file)(dir_ctx_t *ctx, const file_entry_t *entry);
    // At most buffer_size bytes; parts that can't be read stay zero. 0 or negative.
    int (*to_buffer)(dir_ctx_t *ctx, const file_entry_t *entry, void *buffer, uint64_t buffer_size);
};

extern ntfs_entry_ops_t g_ntfsEntryOps;
