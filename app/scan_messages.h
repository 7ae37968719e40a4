#pragma once
// The private window messages with which the worker threads tell the user-interface
// thread what changed, and their payloads.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/kit/winuser.h"

#define WM_SCAN_START (WM_USER + 1)         // mode page -> main window
#define WM_SCAN_LISTING_READY (WM_USER + 2) // collector -> main window: g_entryMap is complete (sent)
#define WM_SCAN_FOUND_BATCH (WM_USER + 3)   // collector -> main window: wParam = FoundBatch * (sent; receiver frees)
#define WM_EXPORT_PROGRESS (WM_USER + 4)    // export worker -> export dialog: lParam = ExportProgress * (sent; receiver frees)
#define WM_SCAN_PROGRESS (WM_USER + 5)      // progress thread -> main window (posted; value in g_nScanProgress)

// One folder key per newly found file, in the order of discovery.
typedef std::vector<std::wstring> FoundBatch;

// WM_EXPORT_PROGRESS's wParam on the export worker's last record, sent once every file
// lies on the disk under its real name; 0 on the others. Only the last record ends the
// export: one before it may count every file while the last of them are still being
// synced and named.
#define EXPORT_PROGRESS_LAST 1

struct ExportProgress {
    int32_t processed; // files attempted so far, listed and found together
    int32_t failures;  // files whose copy failed so far
    uint64_t bytes;    // sum of the attempted files' sizes
};
static_assert(sizeof(ExportProgress) == 16, "the record is 16 bytes");
