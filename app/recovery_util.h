#pragma once
// The seam between the wizard and the engine: the process-wide scan parameters and
// options (file_recovery/carve/scan_params.h), their reset for a fresh start, and the
// list of volumes the disk page shows.
#include "file_recovery/carve/scan_params.h"
#include "file_recovery/disk/disk.h"

class CRecoveryUtil {
public:
    virtual ~CRecoveryUtil();
};

// The volumes of the disk page, each wrapped in a read cache.
extern disk_node_t *disk_list;

// Puts scan_params and scan_options into the state of a fresh start.
void ResetRecoveryState();
// Closes the listed volumes and lists them anew.
void RebuildDiskList();
