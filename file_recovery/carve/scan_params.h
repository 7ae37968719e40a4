#pragma once
// The scan parameters and carving options that the wizard, its worker threads and
// the engine share. phase, run_control and offset are polled across threads, so they
// are atomic; the run control changes by compare-and-swap so that a resume never
// overwrites a stop.
#include <atomic>
#include <cstdint>

#include "file_recovery/carve/format.h"
#include "file_recovery/disk/disk.h"
#include "file_recovery/disk/run_control.h"
#include "file_recovery/partition/partition.h"

// The offset field before a pass has published one.
#define SCAN_OFFSET_UNSET UINT64_MAX

enum SCAN_PHASE : int32_t {
    SCAN_PHASE_LISTING = 0,
    SCAN_PHASE_CARVING = 1,
    SCAN_PHASE_DONE = 2,
};

struct scan_params_t {
    char *command_device;
    char *command_cursor;
    disk_dev_t *disk;
    part_rec_t *partition;
    uint32_t free_space_only;
    uint32_t blocksize;
    uint32_t pass;
    uint32_t status;
    uint64_t start_time;
    char *output_folder;
    uint32_t folder_number;
    uint32_t file_count;
    // Files whose output the destination refused (not made, or cut short and removed)
    // since the multi-pass run began; never counted in file_count.
    uint32_t refused_count;
    format_stat_t *file_stats;
    std::atomic<uint64_t> offset;
    uint32_t open_mode;
    uint32_t recovery_mode;
    std::atomic<int32_t> phase;
    std::atomic<int32_t> run_control;
    uint64_t progress_base;
};

struct scan_options_t {
    int32_t paranoid;
    int32_t keep_corrupted_file;
    int32_t mode_ext2;
    int32_t expert;
    int32_t lowmem;
    int32_t verbose;
    format_enable_t *enable_list;
};

extern scan_params_t scan_params;
extern scan_options_t scan_options;

// Run control. pause: run -> pause only; returns true when this call paused it (the
// caller then resumes it when done). resume: pause -> run only, so a stop stays.
bool run_control_pause(scan_params_t *params);
bool run_control_resume(scan_params_t *params);
void run_control_stop(scan_params_t *params);
// Back to run whatever it was: a new scan or cleared results after a stop.
void run_control_reset(scan_params_t *params);
int32_t run_control_get(const scan_params_t *params);
// The engine's side, once per block: while paused, looks again every 500 ms; returns
// run (> 0) or stop (< 0). Holds nothing while it waits.
int32_t run_control_wait(const scan_params_t *params);

// The phase is published with release order: a reader that sees 1 or 2 also sees
// everything the scan thread wrote before it.
void scan_phase_set(scan_params_t *params, int32_t phase);
int32_t scan_phase_get(const scan_params_t *params);
