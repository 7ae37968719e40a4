#pragma once
// One timed run of the carving pass's sector loop, as the benchmarks measure it: the
// formats of an enable list registered, the search space of a partition (up to a span)
// set up, the loop timed alone, then everything freed.
#include "file_recovery/carve/carving_pass.h"
#include "file_recovery/carve/found_file_list.h"
#include "file_recovery/carve/scan_params.h"
#include "file_recovery/carve/search_space.h"
#include "file_recovery/carve/signature_index.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

namespace benchloop {

struct loop_run_t {
    double seconds;
    uint32_t found;
};

// The loop over [first, span) of the partition at block size bs, timed inside a
// running benchmark (setting up and freeing are not timed).
inline loop_run_t sector_loop_once(benchmark::State &state, const format_enable_t *list, disk_dev_t *disk,
                                   part_rec_t *part, uint32_t bs, uint64_t span, uint64_t first = 0)
{
    state.PauseTiming();
    found_list_free();
    scan_params.file_stats = register_enabled_formats(list);
    scan_params.blocksize = bs;
    scan_params.offset.store(SCAN_OFFSET_UNSET);
    search_space_init(&list_search_space, disk, part);
    if (span < part->part_size)
        search_space_remove(&list_search_space, span, part->part_size - 1);
    if (first > 0)
        search_space_remove(&list_search_space, 0, first - 1);
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    scan_sectors(&scan_params, &scan_options);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    const uint32_t found = found_list_free();
    search_space_free(&list_search_space);
    signature_index_free();
    free(scan_params.file_stats);
    scan_params.file_stats = nullptr;
    state.ResumeTiming();
    return {seconds, found};
}

} // namespace benchloop
