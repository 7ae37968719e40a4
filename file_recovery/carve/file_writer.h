#pragma once
// Copies a found file from the disk into the export folder, and reads one into memory,
// from the runs its carve took (found_runs.h).
#include <atomic>
#include <cstdint>
#include <string>

#include "file_recovery/carve/carved_file.h"
#include "file_recovery/disk/disk.h"
#include "file_recovery/partition/partition.h"

struct scan_params_t;

// Largest found file the preview reads into memory.
#define LOAD_FILE_DATA_LIMIT 52428800ull

// Bytes to copy: the expected size (no more than the format's maximum) or else the
// carved size, cut at the end of the partition (when given) and of the disk, where the
// file's runs put its bytes.
uint64_t found_file_length(const carved_file_t *file, const disk_dev_t *disk, const part_rec_t *partition);
// What the export copies: found_file_length, but an expected size past the carved size
// (an end the pass never reached) gives way to the carved size when the format has no
// final check to confirm it.
uint64_t carved_export_length(const carved_file_t *file, const disk_dev_t *disk, const part_rec_t *partition);

// Bytes a found file's copy reads from the disk at once: the pass's block size
// (blocksize), at least 64 KiB.
uint32_t carved_copy_chunk(uint32_t blocksize);

// Results of write_carved_file.
enum : int {
    CARVED_WRITE_OK = 0,
    CARVED_WRITE_FAILED = -1,      // see write_carved_file for what stays
    CARVED_WRITE_READ_ERRORS = -2, // written whole, zeros where the disk could not be read
    CARVED_WRITE_STOPPED = -3,     // stopped part way: nothing stays
};

// Writes the file to "<output folder>/<folder>/<name>" (folder may hold several
// '/'-separated components). Every component of folder and name is made safe,
// missing folders are made and an existing file is never replaced (a free name is
// chosen). The file is written under a temporary name (unfinished_output.h) and takes
// its real name once whole: a clean copy after the format's final check on the
// written copy has cut it to the length the format gives (a rejection keeps what was
// carved, and nothing past it; logged), then the format's rename step names it from
// its content.
// Returns CARVED_WRITE_OK; CARVED_WRITE_READ_ERRORS when reads failed on the way (the
// unread bytes are written as zeros and the file is kept, unfinished); or
// CARVED_WRITE_FAILED when nothing could be written or the destination refused a write
// (the copy ends there and the partial file is removed), and when the finishing's cut
// or a rename failed (a file that could not be cut or take its real name is removed;
// one whose rename step failed stays under its real name).
// keep_going, when given, is read between chunks: once it is 0 the copy ends, the
// partial file is removed and the result is CARVED_WRITE_STOPPED.
// final_path, when given, gets the written file's path after any rename.
int write_carved_file(scan_params_t *params, const char *folder, const carved_file_t *file,
                      const std::atomic<int32_t> *keep_going = nullptr, std::string *final_path = nullptr);

// Writes every file of a found list (carved_file_t nodes) to the path its name holds
// (folders made, an existing file never replaced), each copied in bounded chunks of
// its expected size, or of its size without one. A file with nothing to write is
// logged and skipped; one the destination refused part way is removed. Returns 0, or
// -1 when any file was not written whole.
int write_carved_files(disk_dev_t *disk, list_head_t *list);

// The whole file in a new buffer (free() it), or null when its length is 0 or above
// LOAD_FILE_DATA_LIMIT. Bytes that can't be read are zeros.
uint8_t *load_file_data(const carved_file_t *file, disk_dev_t *disk, uint64_t *length);
