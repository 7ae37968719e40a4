#pragma once
// NTFS: what other folders may call. The boot sector recognised (ntfs_boot.cpp,
// ntfs_volume_name.cpp); the volume, read through libntfs-3g, opened as a folder
// context and its live files listed and copied (ntfs_dir.cpp, ntfs_mount.cpp,
// ntfs_copy.cpp, ntfs_bitmap.cpp); deleted files found by a scan of the master file
// table and copied out by record number (ntfs_undelete_scan.cpp, ntfs_undelete_copy.cpp);
// its clusters in use handed to a sink (ntfs_used_space.cpp); its row of the opener
// table (ntfs_opener.cpp). The library's own headers stay inside the NTFS sources
// (ntfs_internal.h); this header does not need them.
#include <atomic>
#include <cstdint>

#include "file_recovery/fs/dir_ctx.h"
#include "file_recovery/fs/fs_opener.h"
#include "file_recovery/fs/used_space.h"

// Boot-sector field offsets (bytes; little-endian).
enum : uint32_t {
    NTFS_BS_NAME = 3, // "NTFS"
    NTFS_BS_SECTOR_SIZE = 11,
    NTFS_BS_CLUSTER_SIZE = 13, // sectors per cluster
    NTFS_BS_RESERVED = 14,
    NTFS_BS_FAT_LENGTH = 22,
    NTFS_BS_SECS_TRACK = 24,
    NTFS_BS_HEADS = 26,
    NTFS_BS_SECTORS32 = 32,
    NTFS_BS_SECTORS = 40, // 64-bit; the volume is one sector longer
    NTFS_BS_MFT_LCN = 48,
    NTFS_BS_MFTMIRR_LCN = 56,
    NTFS_BS_CLUSTERS_PER_MFT_RECORD = 64,   // signed
    NTFS_BS_CLUSTERS_PER_INDEX_RECORD = 68, // signed
};

// Bounds of an MFT record size taken from a boot sector.
#define NTFS_MFT_RECORD_MIN 256u
#define NTFS_MFT_RECORD_MAX 65536u

int check_NTFS(disk_dev_t *disk, part_rec_t *partition, int verbose);
int test_NTFS(disk_dev_t *disk, const uint8_t *boot_sector, part_rec_t *partition, int verbose);
// With backup set the sector is the copy in the volume's last sector; part_offset moves
// back to the volume's start, or the copy is refused when that would lie before 0.
int recover_NTFS(disk_dev_t *disk, const uint8_t *boot_sector, part_rec_t *partition, int verbose, int backup);
int set_NTFS_info(disk_dev_t *disk, const uint8_t *boot_sector, part_rec_t *partition);
void read_ntfs_volume_name(disk_dev_t *disk, part_rec_t *partition, const uint8_t *boot_sector);
void log_ntfs_boot_sector(const uint8_t *boot_sector);

// MFT record size in bytes from the boot sector, or 0 when it lies outside 256 B to
// 64 KiB (a hostile or damaged value).
uint32_t ntfs_mft_record_size(const uint8_t *boot_sector);

// Walkers over a raw MFT record [record, end), as the recognition reads the volume name
// without the library (ntfs_volume_name.cpp).
const uint8_t *ntfs_first_attribute(const uint8_t *record, const uint8_t *end);
const uint8_t *ntfs_find_attribute(const uint8_t *attr, uint32_t type, const uint8_t *end, int skip_first);
const uint8_t *ntfs_next_attribute(const uint8_t *attr, uint32_t type, const uint8_t *end);
const uint8_t *ntfs_find_volume_name(const uint8_t *record, const uint8_t *end);
// The resident value of an attribute when it lies inside the attribute and the buffer.
const uint8_t *ntfs_attr_value(const uint8_t *attr, const uint8_t *end);
// Starting cluster of the first run of a non-resident attribute; 0 on errors.
int64_t decode_mapping_pairs(const uint8_t *attr, const uint8_t *end);

struct _ntfs_volume; // the library's mounted volume (ntfs_volume)
struct ntfs_dev_priv_t;
struct ntfs_children_t;

// The context's private data while a volume is mounted.
struct ntfs_ctx_priv_t {
    list_head_t *list;            // list being filled (set by ntfs_dir before each folder)
    struct _ntfs_volume *volume;  // the mounted volume
    ntfs_dev_priv_t *dev_priv;    // the device under it
    dir_ctx_t *ctx;               // back pointer
    uint32_t reserved;
    ntfs_children_t *children;    // the folders' entries as the file records name them:
                                  // made for the first folder whose index did not read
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
// end picks a named stream), under a temporary name until it is whole. 0; -1 the record
// can't be opened or the data can't be read or written whole (what was written is
// removed); -3 no such stream; -4 the output file can't be created;
// DIR_COPY_STOPPED the context's keep_going said stop (the file is removed).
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
// record without a name), then sorts the list. A stop of run_control (null: none) ends
// it early. Returns the number of entries added, or -1 when the master file table's
// bitmap can't be opened.
int ntfs_scan_deleted(struct _ntfs_volume *volume, list_head_t *list, const std::atomic<int32_t> *run_control);

// Copies of a record's data by record number, deleted or live (a live record is read
// through the library, so compressed and attribute-list files come out right).
// stream: null = every stream of the record, "" = the unnamed stream, else that named
// stream. Files go to ctx->output_folder as "name" or "name:stream" (made safe, never
// replacing a file, under a temporary name until whole), each cut to its stream's data
// size. 0 when every chosen stream was written whole; DIR_COPY_STOPPED when the
// context's keep_going said stop (the file in hand is removed, no further stream is
// copied); DIR_COPY_FAILED (-1) when the destination refused a file (it could not be
// created, or a write, its close or its rename failed: what was written of it is
// removed); -2 otherwise (no such record or stream, unreadable clusters - written as
// zeros, the file kept -).
int ntfs_undelete_to_file(dir_ctx_t *ctx, uint64_t mft_number, const char *stream);
// One stream (null or "" = the unnamed one) into buffer, at most buffer_size bytes and at
// most the stream's data size; parts that can't be read stay zero. 0, or -2, or
// DIR_COPY_STOPPED when the context's keep_going said stop between reads.
int ntfs_undelete_to_buffer(dir_ctx_t *ctx, void *buffer, uint64_t buffer_size, uint64_t mft_number,
                            const char *stream);
// The same for a listed entry: the stream is the one the entry stands for (its name ends
// in ":stream" for a named stream). Answers as a folder context's copy: DIR_COPY_OK,
// DIR_COPY_DAMAGED (the file stays, zeros where its source could not be read),
// DIR_COPY_STOPPED or DIR_COPY_FAILED (no file stays).
int ntfs_undelete_entry_to_file(dir_ctx_t *ctx, const file_entry_t *entry);
int ntfs_undelete_entry_to_buffer(dir_ctx_t *ctx, const file_entry_t *entry, void *buffer, uint64_t buffer_size);

// The clusters $Bitmap marks go to the sink, through a mount of its own (released at
// the end); returns the cluster size, or 0 when the volume can't be mounted or $Bitmap
// read.
uint32_t ntfs_remove_used_space(disk_dev_t *disk, const part_rec_t *partition, const used_space_sink_t *sink);

// ---- The NTFS row of the opener table (ntfs_opener.cpp) ----
// The scan's road: ntfs_dir_open, then the master-file-table scan into ctx's result
// list, then, unless ctx's recovery mode is 1 or ctx's run control says stop, the live
// tree by dir_open_and_collect. The result of the last step taken.
int ntfs_open_and_collect(disk_dev_t *disk, part_rec_t *partition, dir_ctx_t *ctx);
// The mounted volume of ctx for a partition the NTFS test holds, or null.
struct _ntfs_volume *get_ntfs_volume(const part_rec_t *partition, const dir_ctx_t *ctx);
// A listed entry's own stream to a file under ctx's output folder, or into a buffer of
// buffer_size bytes (ntfs_undelete_entry_to_file and _to_buffer).
int undelete_ntfs_entry(dir_ctx_t *ctx, const file_entry_t *entry);
int preview_ntfs_entry(dir_ctx_t *ctx, const file_entry_t *entry, void *buffer, uint64_t buffer_size);
// The row's entry operations: undelete_ntfs_entry and preview_ntfs_entry.
extern ntfs_entry_ops_t ntfs_entry_ops;
