#pragma once
// The worker threads that run beside the scan thread: the result collector, which
// turns the engine's two lists into the result model, and the progress ticker.
#include <atomic>
#include <cstdint>

#include "app/worker_env.h"

#define SCAN_PROGRESS_FULL 10000

// Progress of the sector loop on the volume, 0 to SCAN_PROGRESS_FULL (done).
extern std::atomic<int32_t> g_nScanProgress;
// Percent that the simulated bar of the listing phase approaches (30 to 39).
extern int32_t g_nFakeProgressCap;
// Seconds since 1970 at the scan start.
extern int64_t g_tScanStart;
// Size of the search space; 0 until the progress display has read it.
extern uint64_t g_nScanTotalBytes;

// 1 while the collector step runs. Set to 1 by the scan start before the collector
// thread starts, so that a stop right after the start waits for the thread too.
extern std::atomic<uint8_t> g_bEntryCollectorBusy;
extern std::atomic<uint8_t> g_bFoundCollectorBusy;

// The window the messages go to and the clock the waits use.
struct ScanWorkerEnv {
    MessageSink *mainWindow;
    Clock *clock;
};

// Files the listed entries of found_entries once the listing has ended, then sends
// WM_SCAN_LISTING_READY (not after a stop).
void CollectListedEntries(const ScanWorkerEnv &env);
// Follows found_file_list until the scan is done or stopped, filing each found file
// and announcing the folder keys in batches (WM_SCAN_FOUND_BATCH).
void CollectFoundFiles(const ScanWorkerEnv &env);
// Thread body: a second's sleep, then both steps. Called on any thread after the scan
// has ended (phase 2), it files everything and returns after that one sleep.
void ResultCollectorThreadProc(const ScanWorkerEnv &env);
// Thread body: posts WM_SCAN_PROGRESS once a second until the scan is done or stopped,
// then once more with the full value.
void ProgressThreadProc(const ScanWorkerEnv &env);
// The value the ticker posts: the sector loop's position on the whole volume.
int32_t ScanProgressValue();
