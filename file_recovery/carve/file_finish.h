#pragma once
// Finishing a carved file: what is beyond its size goes back to the search space, a
// rejected file gives everything back; a file written during the carve gets its
// final check, size clamp, minimum-size test and rename.
#include <cstdint>
#include <cstdio>
#include <string>

#include "file_recovery/carve/carved_file.h"
#include "file_recovery/disk/disk.h"
#include "file_recovery/fs/unfinished_output.h"

struct scan_params_t;

// 0 nothing kept (no file, or size 0), 1 kept, 2 kept after whole block elements
// beyond its size were given back. The record is empty afterwards.
int carved_file_close(carved_file_t *file, scan_params_t *params, int32_t paranoid, list_head_t *list);
// Finishes a file written during the carve to its handle (name: the output's path,
// unfinished: the output under its temporary name): written_file_check (flag > 0 runs
// the final check, unless the status saves everything), then a rejected or too small
// output is closed and deleted (flag 2 keeps it open), a kept one goes through
// written_file_keep: counted in file_count once it has its name (name: its path now),
// or in refused_count when the destination refused its last steps and it was removed.
void carved_file_check_and_close(carved_file_t *file, scan_params_t *params, int32_t flag);
// The finishing of the fragment search: 1 kept (block list freed, record kept), 0
// nothing kept (record empty), -1 rejected at a known error offset (blocks and
// output kept for another trial).
int carved_file_close_bf(carved_file_t *file, scan_params_t *params, list_head_t *list);

// What written_file_check made of a written file.
enum : int {
    WRITTEN_FILE_KEPT = 0,      // size: the length to keep, 1 .. the bytes written
    WRITTEN_FILE_REJECTED = 1,  // the final check rejected it: size 0
    WRITTEN_FILE_LONGER = 2,    // the check put its end past the bytes written: size is
                                // the bytes written
    WRITTEN_FILE_TOO_SMALL = 3, // below the format's minimum size: size as the check left it
};
// The one final-check step of a carved file that has been written out, shared by every
// road that writes carved files (the export, the carve's own written files).
// file->handle is the output, open for reading, and file->size the bytes written to
// it. With run_check set and a final check present, the output is flushed and the
// check reads it through the handle: the written bytes bound what it can read, and a
// read that fails gives it nothing to accept. The size is then kept within the disk
// (when given) and held against the minimum size. Cuts, closes, deletes and logs
// nothing: each road decides what the verdict means for it.
int written_file_check(carved_file_t *file, const disk_dev_t *disk, bool run_check);
// The kept output's last steps: cut to file->size when it is longer (after a flush),
// closed (handle cleared), then the format's rename step run on path. An output written
// under a temporary name (unfinished, whose stream is the handle; null for one written
// under its real name) takes its real name between the close and the rename step.
// *final_path, when given, gets where the file is afterwards, or "" when nothing of it
// stays. Returns 0, or -1 when the cut, the close or a rename failed (logged; what was
// written stays in place, but an output under its temporary name that could not be cut
// or take its real name is removed).
int written_file_keep(carved_file_t *file, const std::string &path, std::string *final_path,
                      unfinished_output_t *unfinished);
// Removes the output of a file written during the carve (under its temporary name:
// file->unfinished): one its format rejected, or one the destination refused part way,
// which would pass for a recovered file. The stream is closed first and the handle
// cleared; errno stays as the failure left it. The one removal of the carve's own
// writers.
void carved_file_discard_output(carved_file_t *file);
// Creates "<base>.<number>", trying the next number while it exists; returns the
// number of the last attempt.
int32_t output_dir_make(const char *base, int32_t number);
