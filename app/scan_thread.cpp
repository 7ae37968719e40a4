// The scan thread: the file-system pass over the selected volume's first partition,
// then one carving pass over what the file system does not use.
#include "app/recovery_util.h"

#include "file_recovery/carve/carving_pass.h"
#include "file_recovery/carve/format_enable_file.h"
#include "file_recovery/disk/disk_cache.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/fs/fs_opener.h"
#include "file_recovery/partition/part_line.h"
#include "file_recovery/partition/part_list.h"

#include <ctime>

std::atomic<uint64_t> g_tCarveStart{0};

// The partition list of the last scan that found one: scan_params.partition points
// into it until a later scan replaces it (the export and the preview use it after
// the scan has ended).
static part_node_t *g_scanPartitions = nullptr;

static bool scan_stopped()
{
    return run_control_get(&scan_params) == RUN_CONTROL_STOP;
}

void CloseScanListing()
{
    if (dir_ctx.close != nullptr)
        dir_ctx.close(&dir_ctx);
    dir_ctx = dir_ctx_t{};
}

static void list_files(disk_dev_t *disk, part_rec_t *partition)
{
    dir_ctx.result_list = &found_entries;
    dir_ctx.recovery_mode = static_cast<int>(scan_params.recovery_mode);
    dir_ctx.run_control = &scan_params.run_control;
    open_partition_filesystem(disk, partition, &dir_ctx);
}

static void scan(void)
{
    disk_dev_t *disk = scan_params.disk;
    part_node_t *list = nullptr;
    if (disk != nullptr && disk->arch != nullptr && disk->arch->read_part != nullptr)
        list = disk->arch->read_part(disk, 0, 0);
    if (list == nullptr || list->part == nullptr) {
        free_partition_list(list);
        return;
    }
    // What the previous scan's listing left open goes first: no volume stays mounted
    // across scans and none is mounted twice.
    CloseScanListing();
    part_rec_t *partition = list->part;
    scan_params.partition = partition;
    free_partition_list(g_scanPartitions);
    g_scanPartitions = list;
    log_partition_line(disk, partition);
    flush_log();

    list_files(disk, partition);
    scan_phase_set(&scan_params, SCAN_PHASE_CARVING);

    // A stop during the listing ends the scan here: the pass would stop at its first
    // block anyway.
    if (!scan_stopped()) {
        if (scan_options.enable_list != nullptr) {
            format_enable_reset_defaults(scan_options.enable_list);
            load_format_enables(scan_options.enable_list);
        }
        scan_params.offset.store(SCAN_OFFSET_UNSET);
        g_tCarveStart.store(static_cast<uint64_t>(time(nullptr)));
        run_single_pass(&scan_params, &scan_options);
    }
    flush_log();
}

uint32_t ScanThreadProc(void *)
{
    // A stop ends the scan's reads at once, even between two sectors of a block the
    // read cache reads again one by one.
    const cache_stop_t stop = cache_stop_set({&scan_params.run_control, RUN_CONTROL_STOP});
    scan();
    cache_stop_set(stop);
    scan_phase_set(&scan_params, SCAN_PHASE_DONE);
    return 0;
}
