#pragma once
// The process-wide scan state as the application tests set it, and the export folder a
// result key gives (header only: it reaches into app/, which only those tests link).
#include "app/ansi_text.h"
#include "app/result_model.h"
#include "app/scan_workers.h"
#include "file_recovery/carve/found_file_list.h"
#include "file_recovery/carve/scan_params.h"
#include "file_recovery/fs/dir_ctx.h"
#include "file_recovery/fs/fs_opener.h"
#include "file_recovery/partition/part_list.h"
#include "file_recovery/tables/part_tables.h"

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

// A volume (a whole-disk partition of upart_type) listed whole, as the scan lists it in
// mode 3 (an NTFS volume's deleted files from its file records, then its tree), filed as
// the collector files it (with no window to tell) and everything ticked: what
// an export of it gets. A fresh scan state first; dir_ctx and scan_params.partition
// point at the listing and part afterwards. The files ticked; 0 when the volume could
// not be listed.
inline size_t list_whole_and_tick(disk_dev_t *disk, part_rec_t *part, uint32_t upart_type)
{
    struct no_window_t : MessageSink {
        bool HasWindow() override { return false; }
        bool Send(UINT, WPARAM, LPARAM) override { return false; }
        void Post(UINT, WPARAM, LPARAM) override {}
    } window;
    fresh_scan_state(disk);
    reset_partition(part, &arch_none);
    part->upart_type = upart_type;
    part->part_size = disk->disk_size;
    scan_params.partition = part;
    dir_ctx = dir_ctx_t{};
    dir_ctx.result_list = &found_entries;
    dir_ctx.recovery_mode = 3;
    if (open_partition_filesystem(disk, part, &dir_ctx) != 0)
        return 0;
    scan_phase_set(&scan_params, SCAN_PHASE_DONE);
    ResultCollectorThreadProc({&window, &SystemClock()});
    g_selEntryMap = g_entryMap;
    size_t ticked = 0;
    for (const auto &kv : g_selEntryMap)
        ticked += kv.second.size();
    return ticked;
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
