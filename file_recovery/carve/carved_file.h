#pragma once
// The record of a file being carved and of each found file, and the contract of the
// callbacks a format module hands the engine through it.
// Implemented in carved_file.cpp and carved_file_name.cpp.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "file_recovery/carve/format.h"
#include "file_recovery/disk/list.h"

struct carved_file_t;
struct scan_params_t;
struct unfinished_output_t;

// One run of bytes of a carved file, inclusive offsets on the disk; also the head of
// a file's block list.
struct file_block_t {
    list_head_t link;
    uint64_t start;
    uint64_t end;
    uint32_t data; // 1 file data, 0 only skipped over
};

// A run of a found file's bytes after its first run: the file's byte `at` lies on the
// disk at `start`, and the bytes after it follow it there up to the next run's `at`
// (the last run's go on to the file's end). A found copy keeps them after its name
// (found_runs.h).
struct found_run_t {
    uint64_t at;
    uint64_t start;
};

// Recognises a file start in buffer (buffer_size bytes of disk data from the block's
// first byte; the block before it precedes the pointer). Returns 1 after resetting
// new_file and setting at least its extension, 0 when this is not such a file.
typedef int (*header_check_t)(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,
                              const carved_file_t *in_progress, carved_file_t *new_file);
// Follows a file: buffer holds the previous block then the new one (2 x block size).
typedef int (*block_check_t)(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file);
typedef void (*final_check_t)(carved_file_t *file);
// Asked by the header search when the block at the file's size starts at or just past
// the next record its walk expects (inside_end), which the walk's last window could not
// show: true when the walk takes that record, so the block begins inside the file.
// previous is the file's block before it and block the block (blocksize bytes each), as
// the block check will see them. Nothing in the file changes.
typedef bool (*record_check_t)(const uint8_t *previous, const uint8_t *block, uint32_t blocksize,
                               const carved_file_t *file);
typedef void (*rename_t)(const char *path);

// Block-check results.
enum : int {
    DC_CONTINUE = 1,
    DC_STOP = 2,  // the file ends with this block
    DC_ERROR = 3, // the data can't belong to the file: it is dropped
};

#define CARVED_FILE_NAME_SIZE 2048u
// A bit of the flags word set on the copy of a file the fragment search put together by
// trial (blocks skipped inside it) when it runs the format's final check: a final check
// that can judge the file's content does so then, not only where the file ends.
#define CARVED_FILE_FLAG_TRIAL 0x80000000u

// Room for a format module's own state about the file it follows (where an image ends,
// the previous tag's size, ...). It lives in the record, not in the module, so every copy
// and restore of the record (a fragment trial's replay, a found copy) carries it along.
#define CARVED_FILE_STATE_SIZE 64u

// A record is never copied by assignment: a found copy is allocated only up to its
// name's terminator, and then its runs (found_file_append), so a whole-record copy of
// one would read past its end. carved_file_copy copies any record, found copies
// included, as far as it goes; found copies are handed out const, so nothing renames or
// rewrites one (its runs lie right after its name).
struct carved_file_t {
    carved_file_t() = default;
    carved_file_t(const carved_file_t &) = delete;
    carved_file_t &operator=(const carved_file_t &) = delete;

    list_head_t link;                  // in found_file_list (found copies)
    file_block_t location;             // links: block list head; start: first byte
    format_stat_t *stat;               // null: no file
    FILE *handle;                      // output while written during the carve
    // That output under its temporary name (its stream is handle), owned by the
    // writer that opened it until it takes its real name or is removed.
    unfinished_output_t *unfinished;
    uint64_t time;                     // seconds since 1970 from the file, 0 unknown
    uint64_t size;                     // bytes carved so far; 0 rejects the file
    const char *extension;
    uint32_t category;                 // found copies only
    // Found copies: the runs of the file's bytes after its first that the copy keeps
    // after its name (found_runs.h). 0 for a file of one run from location.start, and
    // for every record of the carve, whose runs are its block list.
    uint32_t later_runs;
    uint64_t min_size;
    uint64_t offset_ok;
    uint64_t offset_error;
    uint64_t extra;
    uint64_t expected_size;            // size the file announces, 0 unknown
    // File offset of the next record the format's own walk expects (after a stored
    // entry's data, a packet, a metadata block, say): a block that starts before it is
    // the file's content, so no header found there ends the file or starts another. A
    // block from there on is the file's when its record_check takes the record there. 0
    // while no walk vouches for anything.
    uint64_t inside_end;
    record_check_t record_check;
    // What the look-ahead found at the walk's next record before the search passed over
    // blocks for it (hold_look_ahead.h): the record it read there (0: none yet) and
    // whether the walk took it. A hold counts only on a record the walk took; one it
    // refused holds nothing.
    uint64_t hold_seen;
    uint32_t hold_taken;
    block_check_t block_check;
    final_check_t final_check;
    rename_t rename;
    uint64_t saved_offset;
    uint32_t saved_status;
    uint32_t blocksize;
    uint32_t flags;
    // Found copies: the file's format. The per-pass statistics die with the pass, so
    // a found copy keeps the descriptor (which lives for the process) and no stat.
    const format_desc_t *descriptor;
    // A module's per-file state: only the module that accepted the file reads or
    // writes it, through carved_file_state(); zeroed by carved_file_reset.
    alignas(8) uint8_t module_state[CARVED_FILE_STATE_SIZE];
    // Last: a found copy ends right after its name's terminator (a scan keeps one copy
    // per file found, and the name rarely needs more than a few bytes of its room).
    char name[CARVED_FILE_NAME_SIZE];
};

// True when a block check's result ends the file before the block it was just given
// (the block at the file's size, not yet counted): a check that can tell the end only
// from the bytes after it. That block holds none of the file.
inline bool block_handed_back(const carved_file_t *file, int check)
{
    return check == DC_STOP && file->expected_size != 0 && file->expected_size <= file->size;
}

// The bytes of a copy of file: every field, its name up to its terminator, and the runs
// a found copy keeps after it (later_runs).
size_t carved_file_copy_size(const carved_file_t *file);
// Copies every field of from, its name up to its terminator and its runs into to, which
// holds at least carved_file_copy_size(from) bytes: the one way a record is copied.
void carved_file_copy(carved_file_t *to, const carved_file_t *from);

// What a module may keep in a record's room: records are copied byte for byte (a found
// copy, a fragment trial's saved record), so only a plain struct that fits, holding no
// pointer into itself and owning nothing, survives a copy as itself.
template <typename T> constexpr bool carved_file_state_fits()
{
    return std::is_trivially_copyable_v<T> && sizeof(T) <= CARVED_FILE_STATE_SIZE && alignof(T) <= 8;
}

// The module state of file viewed as T.
template <typename T> T *carved_file_state(carved_file_t *file)
{
    static_assert(carved_file_state_fits<T>(), "module state must be trivially copyable and fit the room");
    return reinterpret_cast<T *>(file->module_state);
}
template <typename T> const T *carved_file_state(const carved_file_t *file)
{
    static_assert(carved_file_state_fits<T>(), "module state must be trivially copyable and fit the room");
    return reinterpret_cast<const T *>(file->module_state);
}

// Empties the record; keeps link, category and blocksize; frees nothing.
void carved_file_reset(carved_file_t *file);

// Category code of an extension (exact, case-sensitive): 0 jpg/png/gif, 1 txt,
// 3 mp3, 4 mov, 6 zip/rar/7z, 5 anything else.
uint32_t found_file_category(const char *extension);

// Names a file after its first sector in the partition and its extension.
void carved_file_set_name(carved_file_t *file, const scan_params_t *params);
