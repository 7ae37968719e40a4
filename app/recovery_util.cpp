/*
 * Defines the volume list the disk page shows, null until it is filled, and the reset that returns
 * the scan parameters and options to a fresh start.
 */
#include "app/recovery_util.h"

CRecoveryUtil::~CRecoveryUtil() = default;

disk_node_t *disk_list = nullptr;

void ResetRecoveryState()
{
    scan_params.command_device = nullptr;
    scan_params.command_cursor = nullptr;
    scan_params.free_space_only = 0;
    scan_params.blocksize = 0;
    scan_params.open_mode = 0;
    scan_params.offset.store(0);
    run_control_reset(&scan_params);
    scan_params.recovery_mode = 1;
    // The phase goes back to listing, the phase in which the progress display shows its simulated
    // bar.
    scan_phase_set(&scan_params, SCAN_PHASE_LISTING);
    scan_params.progress_base = 0;
    scan_params.output_folder = nullptr;
    scan_options.paranoid = 1;
    scan_options.keep_corrupted_file = 0;
    scan_options.mode_ext2 = 0;
    scan_options.expert = 0;
    scan_options.lowmem = 0;
    scan_options.verbose = 0;
    scan_options.enable_list = format_enable_list;
}
