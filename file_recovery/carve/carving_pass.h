#pragma once
// One carving pass over the search space of the selected partition: signatures
// registered, space prepared, block size chosen, every block examined by the sector
// loop, every file that ends appended to found_file_list.
// Implemented in carving_pass.cpp, sector_loop.cpp and carve_status.cpp.
#include <cstdint>

#include "file_recovery/carve/format.h"
#include "file_recovery/disk/list.h"

struct scan_params_t;
struct scan_options_t;

// Carving status values of scan_params_t::status.
enum : uint32_t {
    STATUS_FIND_OFFSET = 0,
    STATUS_UNFORMAT = 1,
    STATUS_EXT2_ON = 2,
    STATUS_EXT2_ON_BF = 3,
    STATUS_EXT2_OFF = 4,
    STATUS_EXT2_OFF_BF = 5,
    STATUS_EXT2_ON_SAVE_EVERYTHING = 6,
    STATUS_EXT2_OFF_SAVE_EVERYTHING = 7,
    STATUS_QUIT = 8,
};

// The pass, on the scan thread. Returns 0.
int run_single_pass(scan_params_t *params, const scan_options_t *options);
// The sector loop over list_search_space with the parameters' block size. Returns 0.
int scan_sectors(scan_params_t *params, const scan_options_t *options);

// The end of one pass: the elapsed time, the statistics recounted and, for a
// numbered pass, its summary; the log flushed.
void carve_pass_log_end(scan_params_t *params, list_head_t *list);
// After the last pass: the search space summarised and freed, the statistics, the
// signature index and the user's signatures freed.
void carve_pass_release(scan_params_t *params, const scan_options_t *options, list_head_t *list);

void carve_status_next(scan_params_t *params, const scan_options_t *options);
const char *carve_status_name(uint32_t status);

// Logs the formats that found something, most files first, and the total.
void format_stats_log(const format_stat_t *stats);
