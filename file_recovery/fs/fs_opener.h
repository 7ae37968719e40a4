#pragma once
// The one answer to "which file system is this partition?": the opener table, one row per
// recognised file-system type (part_rec_t.upart_type), and what goes through it: the
// None table's check, opening a folder context, collecting the listed files, the
// carving pass's free-space reduction and copying a listed entry out for the export and
// the preview. A new recogniser or reader adds its routines to its row in fs_opener.cpp.
#include <cstdint>

#include "file_recovery/fs/dir_ctx.h"
#include "file_recovery/fs/used_space.h"

// Copies of a listed entry that do not go through the folder context's own copy
// operations (NTFS: by record number, each entry's own stream): to a file under the
// context's output folder, or into a buffer of a given length. An unset operation fails
// the copy.
struct ntfs_entry_ops_t {
    // A DIR_COPY_* result, as the folder context's copy_file.
    int (*to_file)(dir_ctx_t *ctx, const file_entry_t *entry);
    // At most buffer_size bytes; parts that can't be read stay zero. 0 or negative.
    int (*to_buffer)(dir_ctx_t *ctx, const file_entry_t *entry, void *buffer, uint64_t buffer_size);
};

struct fs_opener_t {
    uint32_t first_type; // the recognised types of the row, first_type..last_type
    uint32_t last_type;
    const char *name;
    // Reads the partition's structure and fills its record: 0 when recognised.
    int (*check)(disk_dev_t *disk, part_rec_t *partition, int verbose);
    const char *check_failed_text; // to the screen buffer when check fails, or null
    // Opens the file system as a folder context: 0, -1 damaged, -2 support not built.
    int (*open)(disk_dev_t *disk, const part_rec_t *partition, dir_ctx_t *ctx);
    // Collects the listed files into the context's result list; null: dir_open_and_collect.
    int (*collect)(disk_dev_t *disk, part_rec_t *partition, dir_ctx_t *ctx);
    // Hands the byte ranges in use to the sink; the cluster size, or 0 when nothing was.
    uint32_t (*remove_used_space)(disk_dev_t *disk, const part_rec_t *partition, const used_space_sink_t *sink);
    // Null: listed entries are copied through the folder context's own operations.
    const ntfs_entry_ops_t *entry_ops;
};

// The row of a recognised type, or null (0, 8 and types without a row).
const fs_opener_t *fs_opener_for_type(uint32_t upart_type);
// The row the scan, the export and the preview go by: NTFS for a partition the NTFS
// test holds (partition_is_ntfs), else the row of its recognised type, or null.
const fs_opener_t *fs_opener_for(const part_rec_t *partition);

// The check of the partition's recognised type (the None table's check_part); 0 for a
// type without one.
int check_recognised_fs(disk_dev_t *disk, part_rec_t *partition, int verbose);

// Opens by the recognised type, else by the table's type code: FAT by its type bytes,
// NTFS and then exFAT for Intel 0x07/0x17, -2 for a Linux type code, else -3.
int dir_open_by_fs(disk_dev_t *disk, part_rec_t *partition, dir_ctx_t *ctx);
// dir_open_by_fs, then the whole tree collected into the context's result list; the
// partition line and, on failure, the reason go to the log.
int dir_open_and_collect(disk_dev_t *disk, part_rec_t *partition, dir_ctx_t *ctx);
// The open of fs_opener_for (ntfs_dir_open for an NTFS partition), else dir_open_by_fs.
int open_dir_reader(disk_dev_t *disk, part_rec_t *partition, dir_ctx_t *ctx);
// The scan's listing: the row's collect (NTFS: master-file-table scan, and the live
// tree unless the recovery mode is 1), else dir_open_and_collect. The context's run
// control stops its reads through the read cache too (cache_stop_set).
int open_partition_filesystem(disk_dev_t *disk, part_rec_t *partition, dir_ctx_t *ctx);

// A listed entry copied out for the export (into ctx's output folder) and read for the
// preview (buffer_size bytes, at least the entry's size): through the row's entry
// operations, else through the context's copy_file and copy_to_memory. 0, or negative
// when the copy failed, the context can't copy or (preview) the buffer is too small.
// DIR_COPY_DAMAGED is the file kept (export) or in the buffer (preview) with zeros where
// its source could not be read; after any other negative result no file stays. The context's
// keep_going ends either between clusters or reads (DIR_COPY_STOPPED), and its reads
// through the read cache (cache_stop_set), between two sectors of a failed line.
int copy_listed_entry(disk_dev_t *disk, const part_rec_t *partition, dir_ctx_t *ctx, const file_entry_t *entry);
int read_listed_entry(disk_dev_t *disk, const part_rec_t *partition, dir_ctx_t *ctx, const file_entry_t *entry,
                      void *buffer, uint64_t buffer_size);
