#pragma once
// NTFS volumes, read through libntfs-3g: the volume mounted read-only over the engine's
// disk, its live folders listed as file entries, and deleted files found by a scan of
// the master file table and copied out by record number. The library's own headers
// stay inside the NTFS sources (ntfs_glue.h); this header does not need them.
#include <cstdint>

#include "file_recovery/fs/dir_ctx.h"

struct _ntfs_volume; // the library's mounted volume (ntfs_volume)
struct ntfs_dev_priv_t;

// The context's private data while a volume is mounted.
struct ntfs_ctx_priv_t {
    list_head_t *list;            // list being filled (set by ntfs_dir before each folder)
    struct _ntfs_volume *volume;  // the mounted volume
    ntfs_dev_priv_t *dev_priv;    // the device under it
    dir_ctx_t *ctx;               // back pointer
    uint32_t reserved;
};

// Mounts the partition read-only into ctx (which must be zeroed or hold an earlier
// opening): path "/", start_inode 5, list_flags 0x10, fs_kind 2, read_dir ntfs_dir,
// copy_file ntfs_copy, close ntfs_dir_close. When ctx already holds a mount of the same
// partition of the same disk, that mount is kept and nothing is mounted again; a mount
// of anything else is released first. 0, or -1 (errno: EINVAL when no device could be
// built, else the library's reason).
int ntfs_dir_open(disk_dev_t *disk, const part_rec_t *partition, dir_ctx_t *ctx, int verbose);
// Appends the entries of folder `inode` to list, sorted: 0, or -1 when the folder's
// record can't be opened.
int ntfs_dir(disk_dev_t *disk, const part_rec_t *partition, dir_ctx_t *ctx, uint32_t inode, list_head_t *list);
// Copies the live file entry->inode into output_folder under ctx->path (":stream" at its
// end picks a named stream). 0; -1 the record can't be opened or the data can't be read
// or written whole; -3 no such stream; -4 the output file can't be created.
int ntfs_copy(disk_dev_t *disk, const part_rec_t *partition, dir_ctx_t *ctx, const file_entry_t *entry);
// Unmounts and frees; the context no longer holds a volume after.
void ntfs_dir_close(dir_ctx_t *ctx);

// The volume the context holds, or null.
struct _ntfs_volume *ntfs_volume_of_ctx(const dir_ctx_t *ctx);
// 1 the cluster is in use in the volume's $Bitmap, 0 free, -1 $Bitmap can't be read.
int ntfs_cluster_in_use(struct _ntfs_volume *volume, int64_t cluster);
const char *ntfs_support_text(void);
// Reads count bytes of the volume's $Bitmap from byte offset (past its end: fewer
// bytes). The number read, -1 when the read fails, -2 when $Bitmap is not open.
int64_t ntfs_bitmap_pread(struct _ntfs_volume *volume, uint64_t offset, void *buffer, uint32_t count);

// Appends one entry per data stream of every deleted record that still has recoverable
// content ("path/name", "path/name:stream"; path "." for the root, "inode_N" for a
// record without a name), then sorts the list. A stopped scan (scan_params) ends it
// early. Returns the number of entries added, or -1 when the master file table's bitmap
// can't be opened.
int ntfs_scan_deleted(struct _ntfs_volume *volume, list_head_t *list);

// Copies of a record's data by record number, deleted or live (a live record is read
// through the library, so compressed and attribute-list files come out right).
// stream: null = every stream of the record, "" = the unnamed stream, else that named
// stream. Files go to ctx->output_folder as "name" or "name:stream" (made safe, never
// replacing a file), each cut to its stream's data size. 0 when every chosen stream was
// written whole; -2 otherwise (no such record or stream, unreadable clusters - written as
// zeros -, a file that can't be created or written).
int ntfs_undelete_to_file(dir_ctx_t *ctx, uint64_t mft_number, const char *stream);
// One stream (null or "" = the unnamed one) into buffer, at most buffer_size bytes and at
// most the stream's data size; parts that can't be read stay zero. 0, or -2.
int ntfs_undelete_to_buffer(dir_ctx_t *ctx, void *buffer, uint64_t buffer_size, uint64_t mft_number,
                            const char *stream);
// The same for a listed entry: the stream is the one the entry stands for (its name ends
// in ":stream" for a named stream).
int ntfs_undelete_entry_to_file(dir_ctx_t *ctx, const file_entry_t *entry);
int ntfs_undelete_entry_to_buffer(dir_ctx_t *ctx, const file_entry_t *entry, void *buffer, uint64_t buffer_size);
