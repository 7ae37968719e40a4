#pragma once
// Copying a listed FAT or exFAT entry out: into a new file in the context's output
// folder, or into the caller's buffer.
#include <cstdint>

#include "file_recovery/fs/cluster_chain.h"
#include "file_recovery/fs/dir_ctx.h"

struct entry_copy_t {
    const char *who;      // names the copier in the messages ("fat_copy", ...)
    bool no_space_text;   // a failed write says "no space left on destination"
    uint64_t first_sector; // of the first cluster, from the partition start (logged)
};

// The file is output_folder + the entry's name from its last "/" on, written under a
// temporary name that becomes the real one when the copy is whole; it never replaces
// an existing file. The context's keep_going can stop it between clusters. Returns a
// DIR_COPY_* result; after DIR_COPY_FAILED and DIR_COPY_STOPPED no file stays.
int copy_entry_to_file(const dir_ctx_t *ctx, const file_entry_t *entry, const cluster_source_t *src,
                       const entry_copy_t *how);
// The entry's size bytes into buffer, read as the copy to a file reads them; what no
// cluster supplies is zero, and so is what did not read (DIR_COPY_DAMAGED: the file as
// its export keeps it). keep_going (null: none) can stop it between clusters
// (DIR_COPY_STOPPED).
int copy_entry_to_memory(const file_entry_t *entry, const cluster_source_t *src, const char *who, void *buffer,
                         const std::atomic<int32_t> *keep_going);
