#pragma once
// A file system opened for listing and copying, and the listed (or undeleted) file
// (dir_ctx.cpp, dir_list.cpp, dir_sort.cpp, dir_listing_text.cpp, output_file.cpp).
// Which file system a partition holds and how it is opened: fs_opener.h.
#include <atomic>
#include <cstdint>
#include <cstdio>

#include "file_recovery/disk/disk.h"
#include "file_recovery/disk/list.h"
#include "file_recovery/partition/partition.h"

// Entry status.
enum : uint32_t {
    FILE_STATUS_LIVE = 0,
    FILE_STATUS_DELETED = 1,
    FILE_STATUS_NTFS_STREAM = 4,
};

// Listing flags (list_flags).
enum : uint32_t {
    LIST_FLAG_DELETED = 0x1,
    LIST_FLAG_FAT12 = 0x2,
    LIST_FLAG_FAT16 = 0x4,
    LIST_FLAG_PATH_PREFIX = 0x8,
    LIST_FLAG_NTFS_STREAMS = 0x10,
};

// One listed file; a node of a circular list with a head node. In a folder list `name`
// is the name inside the folder; in a collected list the full "/"-separated path.
struct file_entry_t {
    list_head_t list; // next, prev
    char *name;
    uint32_t inode;
    uint32_t mode;
    uint32_t uid;
    uint32_t gid;
    uint64_t size;
    int64_t atime;
    int64_t mtime;
    int64_t ctime;
    uint32_t status;
    uint32_t flags; // ENTRY_FLAG_*
};

// Entry flags (flags).
enum : uint32_t {
    // The data is one contiguous run of `size` bytes from cluster `inode`, whatever the
    // allocation table says (exFAT files and folders stored without a cluster chain).
    ENTRY_FLAG_CONTIGUOUS = 0x1,
};

// Results of copy_file and copy_to_memory.
enum : int {
    DIR_COPY_OK = 0,
    DIR_COPY_FAILED = -1,  // nothing stays: the output could not be created, or the
                           // destination refused a write and the partial file was removed
    DIR_COPY_DAMAGED = -2, // written, but unreadable clusters are zeros or the data ran short
    // The copy's go-on flag said stop part way: what was written of the file is removed
    // (ntfs_copy's own results take -3 and -4).
    DIR_COPY_STOPPED = -5,
};

struct dir_ctx_t;

typedef int (*dir_read_fn)(disk_dev_t *disk, const part_rec_t *partition, dir_ctx_t *ctx, uint32_t inode,
                           list_head_t *list);
typedef int (*dir_copy_fn)(disk_dev_t *disk, const part_rec_t *partition, dir_ctx_t *ctx, const file_entry_t *entry);
typedef int (*dir_copy_to_memory_fn)(disk_dev_t *disk, const part_rec_t *partition, dir_ctx_t *ctx,
                                     const file_entry_t *entry, void *buffer);
typedef void (*dir_close_fn)(dir_ctx_t *ctx);

struct dir_ctx_t {
    uint32_t reserved;
    char path[1024];
    uint32_t start_inode;
    int verbose;
    uint32_t list_flags;
    int recovery_mode;
    int fs_kind; // 1 FAT or exFAT, 2 NTFS
    dir_read_fn read_dir;
    dir_copy_fn copy_file;
    dir_copy_to_memory_fn copy_to_memory; // null for NTFS
    dir_close_fn close;
    char *output_folder;
    list_head_t *result_list;
    void *private_data;
    // The entry of the folder that read_dir is asked for while dir_partition descends
    // into it; null for the starting folder. Readers use it for what the inode alone
    // does not say (a folder stored without a cluster chain, its length).
    const file_entry_t *dir_entry;
    // The scan's run control, set by whoever starts a listing: a stop ends the listing
    // at the next folder. Null: the listing runs to its end.
    const std::atomic<int32_t> *run_control;
    // The go-on flag of whoever copies files out (the export's): read between clusters,
    // and once it is 0 the file being copied is removed (DIR_COPY_STOPPED). Null: copies
    // run to their end.
    const std::atomic<int32_t> *keep_going;
};

#define FILE_ENTRY(node) list_entry(node, file_entry_t, list)

// The one context and the one collected list of the process.
extern dir_ctx_t dir_ctx;
extern list_head_t found_entries;

// Fills ctx for a FAT or exFAT volume just opened: path "/", the root as the start,
// listing flags, operations and private data; sets the time offset of FAT times. The
// caller's recovery mode, result list and output folder stay.
void open_cluster_fs_ctx(dir_ctx_t *ctx, uint32_t list_flags, dir_read_fn read_dir, dir_copy_fn copy_file,
                         dir_copy_to_memory_fn copy_to_memory, dir_close_fn close, void *private_data);
int dir_partition(disk_dev_t *disk, const part_rec_t *partition, dir_ctx_t *ctx, uint32_t inode);
int log_directory_listing(const dir_ctx_t *ctx, const list_head_t *list);
void mode_string(uint32_t mode, char out[11]);
char mode_type_char(uint32_t mode);
int compare_entries(const file_entry_t *a, const file_entry_t *b);
void sort_entry_list(list_head_t *list);
uint32_t free_entry_list(list_head_t *list);
char *dup_string(const char *text);
char *join_path(const char *directory, const char *name);

// Creates the folders above the last "/" of path; 0 when they exist after.
int make_parent_directories(const char *path);
int make_directories(const char *path);
