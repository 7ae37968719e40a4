#pragma once
// The fragment search: a file whose checks fail part-way is often fragmented, a
// foreign run of blocks lying inside it. Such files are tried again skipping blocks
// after their last good position until the format's checks accept them. Written
// files only: it is the fragment-search step of the multi-pass driver.
#include <cstdint>

#include "file_recovery/carve/carved_file.h"
#include "file_recovery/carve/search_space.h"

struct scan_params_t;
struct scan_options_t;

// Trial results.
enum : int {
    BF_OK = 0,          // the file validated and was finished
    BF_STOP = 1,        // stopped
    BF_CREATE_FAIL = 2, // an output could not be created
    BF_WRITE_FAIL = 3,  // an output could not be written
    BF_DEEPER = 4,      // the error moved far enough on: try again from there
    BF_GIVE_UP = 5,     // give this fragment start up
    BF_NEXT = 6,        // this trial failed: try the next
    BF_BEFORE = 7,      // the error lies before the start being tried
};

// The search over every range of the search space, two phases. 0, or 1, 2 or 3.
int bruteforce_search(scan_params_t *params, const scan_options_t *options, list_head_t *list);
// One fragment search on one file, then finishing it. 0, 1, 2 or 3.
int bruteforce_one_file(carved_file_t *file, scan_params_t *params, list_head_t *list, int phase);

// two_blocks: room for three blocks (the previous block, the new one, and the block a
// trial starts after); block: unused scratch, may be null.
int bruteforce_recheck_file(carved_file_t *file, scan_params_t *params, list_head_t *list, int phase,
                            uint64_t start_offset, alloc_data_t **current, uint64_t *offset, uint8_t *two_blocks,
                            uint8_t *block);
// started: the file as its header check left it. Every trial starts from the whole
// record as it was before it (the module's own state included), and every replay of
// the block check from the file's first byte from started's check state; null when
// it is not known (the replay then starts from the record's own).
int sorvane_bf_frag(scan_params_t *params, carved_file_t *file, list_head_t *list, alloc_data_t *first_range,
                    int phase, alloc_data_t **current, uint64_t *offset, uint8_t *two_blocks, uint8_t *block,
                    int depth, const carved_file_t *started = nullptr);
int sorvane_bf_frag_fast(scan_params_t *params, carved_file_t *file, list_head_t *list, alloc_data_t *first_range,
                         int phase, alloc_data_t **current, uint64_t *offset, uint8_t *two_blocks, uint8_t *block,
                         int depth, const carved_file_t *started = nullptr);
// Trims the file to its size, moves the position past its last block and replays
// its block check over the bytes it keeps, read back from its output: from started's
// block check, final check, expected size, flags and module state when given.
void file_blocks_trim_rewind(carved_file_t *file, list_head_t *list, uint32_t blocksize, alloc_data_t **current,
                             uint64_t *offset, uint8_t *two_blocks, const carved_file_t *started = nullptr);
