#pragma once
// What one road of the sector loop does with the files the loop follows. The scan
// road only lists each file that ends; the multi-pass road writes every block of each
// file to its output as it goes. The loop body is the same for both.
#include <cstdint>

#include "file_recovery/carve/carved_file.h"
#include "file_recovery/carve/search_space.h"

struct scan_params_t;
struct scan_options_t;

// What block_taken says of the block at the position.
enum : int {
    CARVE_BLOCK_SKIPPED = 0,  // joins the file's block list as skipped: no check, no size
    CARVE_BLOCK_DATA = 1,     // file data: checked, counted
    CARVE_BLOCK_FILE_END = 2, // joins as data, then the file ends (the hook set its size)
    CARVE_BLOCK_FAIL = -1,    // the loop ends with result 3 (the file is dropped)
};

// Results of the loop on a road.
enum : int {
    CARVE_LOOP_DONE = 0,    // the search space was walked to its end
    CARVE_LOOP_STOPPED = 1, // the run control said stop
    CARVE_LOOP_FAILED = 3,  // an output could not be made or written
};

struct carve_road_t {
    // A file has just been installed in progress (empty block list). Returns 0, or -1
    // to end the loop (result 3). Null: nothing to do.
    int (*file_started)(carved_file_t *file, scan_params_t *params);
    // The block at offset is about to join the file. Null: always data.
    int (*block_taken)(carved_file_t *file, scan_params_t *params, const uint8_t *block, uint64_t offset);
    // The file has ended and is about to be finished (its blocks still held).
    void (*file_ended)(const carved_file_t *file);
    // A file that ended in the loop (not by a new header) was finished with this
    // result; may move the position. Null: nothing.
    void (*file_closed)(int finished, uint64_t file_start, list_head_t *list, alloc_data_t **current,
                        uint64_t *offset);
    // A stop or a failure leaves the file in progress unfinished: the road drops it
    // (its record must be empty afterwards).
    void (*file_dropped)(carved_file_t *file, scan_params_t *params, list_head_t *list);
};

// The scan road: found copies to found_file_list, nothing written.
extern const carve_road_t carve_road_scan;

// The sector loop over the search space list on a road; returns a CARVE_LOOP_* result.
int scan_sectors_road(scan_params_t *params, const scan_options_t *options, const carve_road_t *road,
                      list_head_t *list);

// The header search of one block on a road (search_headers is it on the scan road,
// over list_search_space); a file it ends gives what lies past its end back to list.
void search_headers_road(carved_file_t *file, scan_params_t *params, const scan_options_t *options,
                         const uint8_t *block, int *finished, uint64_t offset, const carve_road_t *road,
                         list_head_t *list);
