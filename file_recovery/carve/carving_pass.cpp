/*
 * Runs one carving pass and tidies up after it. It resets the per-pass counters and status,
 * registers the enabled formats, and builds the search space when the list is empty. It then picks
 * the block size: the cluster size when free_space_reduce finds one, otherwise a guess from a
 * block-size scan. After aligning the space to that block size, it runs the sector loop and
 * advances the status. The end-of-pass log must run before the release, because the release frees
 * the file statistics that the log recounts.
 */
#include "file_recovery/carve/carving_pass.h"

#include "file_recovery/carve/blocksize_detect.h"
#include "file_recovery/carve/free_space.h"
#include "file_recovery/carve/scan_params.h"
#include "file_recovery/carve/search_space.h"
#include "file_recovery/carve/session_file.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/carve/user_signatures.h"
#include "file_recovery/disk/log.h"
#include "platform/path.h"

#include <cstdlib>
#include <ctime>
#include <unistd.h>

int run_single_pass(scan_params_t *params, const scan_options_t *options)
{
    list_head_t *list = &list_search_space;
    const uint32_t sector_size = params->disk->sector_size;
    params->file_count = 0;
    params->status = STATUS_FIND_OFFSET;
    params->start_time = static_cast<uint64_t>(time(nullptr));
    params->folder_number = 1;
    // Each scan chooses its own block size and starts at the start of its search
    // space: what an earlier scan left belongs to another volume or another run.
    params->blocksize = sector_size;
    // Until the loop stores a real offset, readers see the unset marker rather than a leftover
    // position.
    params->offset.store(SCAN_OFFSET_UNSET);
    params->file_stats = register_enabled_formats(options->enable_list);

    if (list_is_empty(list))
        search_space_init(list, params->disk, params->partition);
    const uint32_t cluster_size = free_space_reduce(params->disk, params->partition);
    // A nonzero cluster size means the free space is known, so blocks follow the volume's
    // clusters.
    if (cluster_size != 0)
        params->blocksize = cluster_size;
    log_message(LOG_LEVEL_INFO, "Pass %u (blocksize=%u) ", params->pass, params->blocksize);
    log_message(LOG_LEVEL_INFO, "%s\n", carve_status_name(params->status));

    uint64_t alignment = 0;
    if (cluster_size != 0) {
        if (!list_is_empty(list))
            alignment = search_space_first(list)->start % params->blocksize;
    } else {
        blocksize_scan(params, options, list);
        params->blocksize = blocksize_guess(list, sector_size, &alignment);
    }
    search_space_align(params->blocksize, list, alignment);

    if (scan_sectors(params, options) == 0) {
        carve_status_next(params, options);
        // The session file is removed only once the status chain reaches its end; a nonzero loop
        // result forces quit without removing it.
        if (params->status == STATUS_QUIT)
            unlink(host_path(SESSION_FILE_NAME).c_str());
    } else {
        params->status = STATUS_QUIT;
    }

    carve_pass_log_end(params, list);
    carve_pass_release(params, options, list);
    return 0;
}

void carve_pass_log_end(scan_params_t *params, list_head_t *list)
{
    const uint64_t elapsed = static_cast<uint64_t>(time(nullptr)) - params->start_time;
    // Example: 3725 seconds logs as 1h02m05s.
    log_message(LOG_LEVEL_INFO, "Elapsed time %uh%02um%02us\n", static_cast<uint32_t>(elapsed / 3600),
                static_cast<uint32_t>(elapsed / 60 % 60), static_cast<uint32_t>(elapsed % 60));
    format_stats_recount(params->file_stats, list);
    // Pass 0 only logs the time and recounts; per-pass counts are reported for numbered passes.
    if (params->pass != 0) {
        log_message(LOG_LEVEL_INFO, "Pass %u +%u file%s\n", params->pass, params->file_count,
                    params->file_count > 1 ? "s" : "");
        if (params->refused_count != 0)
            log_message(LOG_LEVEL_INFO, "%u file%s refused by the destination, removed\n", params->refused_count,
                        params->refused_count > 1 ? "s" : "");
        format_stats_log(params->file_stats);
    }
    flush_log();
}

void carve_pass_release(scan_params_t *params, const scan_options_t *options, list_head_t *list)
{
    // The summary reads the list, so it must come before search_space_free.
    search_space_summary(list, nullptr, params->disk->sector_size, options->keep_corrupted_file, options->verbose);
    search_space_free(list);
    free(params->file_stats);
    params->file_stats = nullptr;
    signature_index_free();
    user_signatures_free();
}
