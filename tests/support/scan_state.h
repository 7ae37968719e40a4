#pragma once
// The process-wide scan state as the application tests set it, and the export folder a
// result key gives (header only: it reaches into app/, which only those tests link).
#include "app/ansi_text.h"
#include "app/result_model.h"
#include "file_recovery/carve/found_file_list.h"
#include "file_recovery/carve/scan_params.h"
#include "file_recovery/fs/dir_ctx.h"

#include <string>

namespace testsupport {

// A fresh scan state over a disk: run, listing phase, offset 0, empty result model
// and engine lists.
inline void fresh_scan_state(disk_dev_t *disk)
{
    run_control_reset(&scan_params);
    scan_phase_set(&scan_params, SCAN_PHASE_LISTING);
    scan_params.offset.store(0);
    scan_params.disk = disk;
    ClearResultModel();
    found_list_free();
    free_entry_list(&found_entries);
}

// The folder under the export root that the files of a result key go to: the key with
// every ':' removed ("G:/Work" gives "G/Work").
inline std::string export_folder(const std::wstring &key)
{
    std::wstring folder;
    for (wchar_t c : key)
        if (c != L':')
            folder += c;
    return WideToAnsi(folder);
}

} // namespace testsupport
