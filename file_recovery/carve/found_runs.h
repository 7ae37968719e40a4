#pragma once
// A found file's runs: the bytes its carve took, in file order. The carve of a FAT or
// exFAT volume's free space steps over the clusters live files use, so a deleted file
// the file system placed around them is followed through the free clusters only; its
// found copy keeps where each of its runs lies, and every read of a found file (the
// export's writer, the preview, the carve's own list writer) goes by them: a live file's
// bytes never come out of a carve.
//
// A found copy keeps its first run as location.start; each later one (later_runs of
// them) as a found_run_t right after its name's terminator (8-byte aligned), in the same
// allocation, so a copy of the record (carved_file_copy) carries them and free() frees
// them. Bytes past the carved runs (an expected size beyond what was carved, which the
// format's final check confirms on the written copy) follow the last run on the disk.
//
// What they cost: nothing for a file of one run; 16 bytes for each later run. Blocks
// that follow each other on the disk join one run, so a file has a new run only where
// the search space it was carved from has a gap, and found files never share a block:
// the later runs of all found files together are at most the search space's ranges,
// which cost the carve 48 bytes each (and a heap block) before it started. That is the
// bound, however the free space lies; no run is dropped, so no file is cut short or made
// to take bytes from beside its runs to keep its run count down.
// Implemented in found_runs.cpp.
#include <cstddef>
#include <cstdint>

#include "file_recovery/carve/carved_file.h"
#include "file_recovery/disk/disk.h"

// Where a copy's runs start, from the record's first byte: past its name's terminator,
// aligned for them.
size_t found_runs_offset(const carved_file_t *file);
// A found copy's later runs (later_runs of them, ascending `at`); null when it has none.
const found_run_t *found_file_runs(const carved_file_t *file);

// The later runs of a file the carve ends (its block list still held): its data blocks
// in file order, as far as the bytes an export of it writes (its size, or its expected
// size when that is less). Writes them to runs when given; returns how many there are.
// 0 when those bytes lie in one run from location.start, and when its block list is
// empty or does not start there (a file read as one run, as before runs were kept).
uint32_t found_runs_of_blocks(const carved_file_t *file, found_run_t *runs);

// Where the found file's byte `at` lies on the disk; *span gets how many bytes from it
// on follow it on the disk in the file (UINT64_MAX in the last run).
uint64_t found_file_place(const carved_file_t *file, uint64_t at, uint64_t *span);
// At most n of the found file's first bytes, as far as the disk holds them before end
// (the partition's or the disk's end): the bytes of its runs, and past the last run as
// far as end.
uint64_t found_file_within(const carved_file_t *file, uint64_t n, uint64_t end);
// Reads count bytes of the found file from its byte `at` into buffer: each run's part
// in one read (disk_read_or_zeros), zeros where the disk did not read. Returns count, or
// the bytes before the first that did not read.
uint32_t found_file_read(disk_dev_t *disk, const carved_file_t *file, void *buffer, uint32_t count, uint64_t at);
