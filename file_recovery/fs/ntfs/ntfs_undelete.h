#pragma once
// Deleted records of the master file table as the undelete scan and its copies see
// them (NTFS sources only: includes the library's headers).
// Implemented in ntfs_undelete_record.cpp and ntfs_undelete_scan.cpp.
#include "file_recovery/fs/ntfs/ntfs_internal.h"

// One $FILE_NAME of a record.
struct deleted_name_t {
    list_head_t list;
    const uint8_t *uname;   // UTF-16LE, inside the record buffer
    uint32_t uname_len;     // in units
    uint64_t size_alloc;
    uint64_t size_data;
    uint32_t flags;         // file attribute flags
    int64_t date_c;         // creation
    int64_t date_m;         // data modification
    int64_t date_r;         // record change
    int64_t date_a;         // access
    char *name;             // UTF-8
    uint8_t name_space;     // 0 POSIX, 1 Win32, 2 DOS, 3 Win32 and DOS
    uint64_t parent_mref;
    char *parent_name;      // "/a/b", "" for the root, null when none was found
};

// One $DATA of a record.
struct deleted_stream_t {
    list_head_t list;
    char *name;             // UTF-8, null for the unnamed stream
    const uint8_t *uname;
    uint32_t uname_len;
    bool resident;
    bool compressed;
    bool encrypted;
    bool runs_outside;      // a mapped run leaves the volume: those clusters are lost
    uint64_t size_alloc;
    uint64_t size_data;
    uint64_t size_init;
    uint64_t size_vcn;      // clusters: highest VCN + 1
    runlist_element *runlist; // null when there is none (or it isn't sound)
    int percent;
    const uint8_t *data;    // resident value
};

struct deleted_record_t {
    uint64_t inode;
    int64_t date;           // data modification of $STANDARD_INFORMATION, 0 without it
    list_head_t names;      // deleted_name_t, in record order
    list_head_t streams;    // deleted_stream_t, in record order
    const char *preferred_name;   // name of the lowest name space (first of equals)
    const char *preferred_parent; // its parent path
    uint64_t largest_size;
    bool attr_list;         // $ATTRIBUTE_LIST, or no $STANDARD_INFORMATION
    bool directory;         // $INDEX_ROOT
    bool in_use;            // the record is a live file's
    uint8_t *record;        // one record, fixed up and checked
};

#define DELETED_NAME(node) list_entry(node, deleted_name_t, list)
#define DELETED_STREAM(node) list_entry(node, deleted_stream_t, list)

// Parent walks stop after this many folders.
#define NTFS_PARENT_DEPTH_MAX 256

deleted_record_t *read_record(ntfs_volume *vol, uint64_t mft_number);
int get_filenames(deleted_record_t *record, ntfs_volume *vol);
void get_parent_name(deleted_name_t *name, ntfs_volume *vol);
// Among the names of a parent record, the one to show: the first of the given name
// space, else the first of the lowest name space.
ATTR_RECORD *parent_name_attr(MFT_RECORD *record, uint8_t name_space);
int get_data(deleted_record_t *record, ntfs_volume *vol);
int ntfs_recoverable_percent(deleted_record_t *record, ntfs_volume *vol);
file_entry_t *deleted_record_to_entry(const deleted_record_t *record, const deleted_stream_t *stream);
void free_deleted_record(deleted_record_t *record);
