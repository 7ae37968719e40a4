#pragma once
// The multi-pass carving driver: passes one after another through the carving
// statuses (block offset, FAT unformat, searches with or without the ext2 rules,
// fragment search, saving everything) with every file written into numbered output
// folders "<output folder>.<n>/" (under its temporary name until it is whole) and the
// session file saved after every pass. An engine entry point for tests and
// benchmarks: no road of the wizard calls it.
#include <cstdint>

#include "file_recovery/disk/disk.h"
#include "file_recovery/disk/list.h"
#include "file_recovery/partition/partition.h"

struct scan_params_t;
struct scan_options_t;

// Runs the passes over list (list_search_space) until STATUS_QUIT. A stop ends it after
// the pass it stopped, with the session saved. Returns 0 when the passes ran or were
// stopped, or the result of the pass whose output failed, which ended the run: 2 when
// an output could not be made, 3 when one could not be written (a full destination).
// Every output the destination refused is removed and counted in refused_count, never
// in file_count; a file too large for the destination (EFBIG) ends only itself, and the
// run goes on with the next file.
int run_passes(scan_params_t *params, const scan_options_t *options, list_head_t *list);
// The sector loop of the searching statuses: headers searched as on the scan road,
// every block of a file written to its output. Returns 0 when the search space was
// walked, 1 when stopped, 3 when an output could not be made or written.
int scan_sectors_multi(scan_params_t *params, const scan_options_t *options, list_head_t *list);

// Opens the output of a file that starts, for "<output folder>.<folder number>/<name>":
// created under its temporary name in that folder (unfinished_output.h), readable for
// the final check, unbuffered; name becomes the path it is written at. It takes its
// real name, or the first free numbered one, only when carved_file_check_and_close
// keeps it; carved_file_discard_output removes it. 0, or -1 (logged, counted refused)
// when it can't be made.
struct carved_file_t;
int carved_file_open_output(carved_file_t *file, scan_params_t *params);

// 1 when the block looks like an ext2 indirect (or double-indirect) block: ascending
// block numbers, then only zeros.
int ext2_indirect_block(const uint8_t *block, uint32_t blocksize);

// A new record over the whole disk ("Whole disk"), of the disk's table type.
part_rec_t *new_whole_disk_partition(const disk_dev_t *disk);
// The disk's partition list (its table type's reader) with a whole-disk record added.
part_node_t *add_whole_disk_partition(disk_dev_t *disk, int verbose);
