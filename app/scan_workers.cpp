#include "app/scan_workers.h"

#include "app/result_model.h"
#include "app/scan_messages.h"
#include "file_recovery/carve/found_file_list.h"
#include "file_recovery/carve/scan_params.h"

std::atomic<int32_t> g_nScanProgress{0};
int32_t g_nFakeProgressCap = 30;
int64_t g_tScanStart = 0;
uint64_t g_nScanTotalBytes = 0;
std::atomic<uint8_t> g_bEntryCollectorBusy{0};
std::atomic<uint8_t> g_bFoundCollectorBusy{0};

static bool stopped()
{
    return run_control_get(&scan_params) == RUN_CONTROL_STOP;
}

static std::wstring scan_volume_name()
{
    return VolumeName(scan_params.disk != nullptr ? scan_params.disk->device : nullptr);
}

void CollectListedEntries(const ScanWorkerEnv &env)
{
    g_bEntryCollectorBusy.store(1);
    while (scan_phase_get(&scan_params) == SCAN_PHASE_LISTING && !stopped())
        env.clock->SleepMs(1000);
    // The acquire load of the phase above makes the whole list of listed files visible.
    if (!stopped() && scan_phase_get(&scan_params) != SCAN_PHASE_LISTING) {
        const std::wstring volume = scan_volume_name();
        bool stop = false;
        for (list_head_t *pos = found_entries.next; pos != &found_entries; pos = pos->next) {
            if (stopped()) {
                stop = true;
                break;
            }
            if (scan_phase_get(&scan_params) == SCAN_PHASE_LISTING)
                break;
            file_entry_t *entry = FILE_ENTRY(pos);
            if (entry->size == 0)
                continue;
            std::wstring key = ListedEntryKey(volume, entry->name);
            std::lock_guard<std::mutex> lock(ResultMapMutex());
            g_entryMap[key].push_back(entry);
        }
        if (!stop && !stopped() && scan_phase_get(&scan_params) >= SCAN_PHASE_CARVING && env.mainWindow->HasWindow())
            env.mainWindow->Send(WM_SCAN_LISTING_READY, 0, 0);
    }
    g_bEntryCollectorBusy.store(0);
}

// Hands the batch to the main window, which frees it; a batch no window received is
// dropped here.
static void send_batch(const ScanWorkerEnv &env, FoundBatch *&batch)
{
    if (batch->empty() || !env.mainWindow->HasWindow() ||
        !env.mainWindow->Send(WM_SCAN_FOUND_BATCH, reinterpret_cast<WPARAM>(batch), 0))
        delete batch;
    batch = nullptr;
}

void CollectFoundFiles(const ScanWorkerEnv &env)
{
    g_bFoundCollectorBusy.store(1);
    auto *batch = new FoundBatch;
    const std::wstring volume = scan_volume_name();
    int64_t last_send = env.clock->NowSeconds();
    list_head_t *pos = &found_file_list;
    while (!stopped()) {
        // The phase is read before the link: a file linked before the scan thread
        // published "done" is then always seen, so the last file of a scan is never lost.
        const bool done = scan_phase_get(&scan_params) == SCAN_PHASE_DONE;
        list_head_t *next = found_file_list_next(pos);
        if (next == &found_file_list) {
            if (done) {
                send_batch(env, batch);
                break;
            }
            env.clock->SleepMs(1000);
            continue;
        }
        pos = next;
        const carved_file_t *file = found_file_at(pos);
        if (file->size == 0)
            continue;
        std::wstring key = FoundFileKey(volume, file->extension);
        {
            // Filed before any message announces it: the page's ticks copy the map's
            // vectors when a batch arrives.
            std::lock_guard<std::mutex> lock(ResultMapMutex());
            g_foundFileMap[key].push_back(file);
        }
        batch->push_back(key);
        const int64_t now = env.clock->NowSeconds();
        if (now - last_send >= 1) {
            // The first file after a quiet second goes out at once.
            last_send = now;
            send_batch(env, batch);
            batch = new FoundBatch;
        }
    }
    delete batch;
    g_bFoundCollectorBusy.store(0);
}

void ResultCollectorThreadProc(const ScanWorkerEnv &env)
{
    env.clock->SleepMs(1000);
    CollectListedEntries(env);
    CollectFoundFiles(env);
}

int32_t ScanProgressValue()
{
    const uint64_t offset = scan_params.offset.load();
    const disk_dev_t *disk = scan_params.disk;
    if (offset == SCAN_OFFSET_UNSET || disk == nullptr)
        return 0;
    const double scanned_mib = static_cast<double>(offset >> 20);
    const double disk_mib = static_cast<double>(disk->real_size >> 20);
    if (disk_mib == 0)
        return 0;
    const double value = scanned_mib * SCAN_PROGRESS_FULL / disk_mib;
    return value >= SCAN_PROGRESS_FULL ? SCAN_PROGRESS_FULL : static_cast<int32_t>(value);
}

void ProgressThreadProc(const ScanWorkerEnv &env)
{
    while (scan_phase_get(&scan_params) < SCAN_PHASE_DONE && run_control_get(&scan_params) >= 0) {
        const int32_t value = ScanProgressValue();
        if (env.mainWindow->HasWindow()) {
            g_nScanProgress.store(value);
            env.mainWindow->Post(WM_SCAN_PROGRESS, 0, 0);
        }
        env.clock->SleepMs(1000);
    }
    if (env.mainWindow->HasWindow()) {
        g_nScanProgress.store(SCAN_PROGRESS_FULL);
        env.mainWindow->Post(WM_SCAN_PROGRESS, 0, 0);
    }
}
