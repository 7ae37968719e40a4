#pragma once
// Helpers of the application tests: clocks and message sinks that stand in for the
// system clock and the windows, scripted engine lists, and a clean scan state.
#include "app/result_model.h"
#include "app/scan_messages.h"
#include "app/worker_env.h"
#include "support/scan_state.h"
#include "file_recovery/carve/found_file_list.h"
#include "file_recovery/carve/scan_params.h"
#include "file_recovery/fs/ntfs/ntfs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace apptest {

// Virtual time for one thread: a sleep moves the clock on at once and then runs the
// script's next step (what the engine does meanwhile).
struct ScriptClock : Clock {
    int64_t ms = 0;
    std::function<void(int64_t now_seconds)> on_sleep;
    int64_t NowSeconds() override { return ms / 1000; }
    void SleepMs(uint32_t n) override
    {
        ms += n;
        if (on_sleep)
            on_sleep(NowSeconds());
    }
};

// Real threads, quick time: one real millisecond is a second.
struct FastClock : Clock {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    int64_t NowSeconds() override
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    }
    void SleepMs(uint32_t n) override { std::this_thread::sleep_for(std::chrono::microseconds(n)); }
};

// One message as the receiving window saw it; payloads are copied and freed.
struct Message {
    UINT msg;
    std::vector<std::wstring> keys; // WM_SCAN_FOUND_BATCH
    ExportProgress record{};        // WM_EXPORT_PROGRESS
    bool last = false;              // WM_EXPORT_PROGRESS: the worker's last record
    int32_t progress = 0;           // WM_SCAN_PROGRESS: the published value
};

Message take_message(UINT msg, WPARAM wp, LPARAM lp);

// A window that handles every message at once on the sender's thread.
struct RecordingSink : MessageSink {
    std::mutex mx;
    std::vector<Message> messages;
    std::atomic<bool> has_window{true};
    std::function<void(const Message &)> on_message; // runs as the receiver, under no lock

    bool HasWindow() override { return has_window.load(); }
    bool Send(UINT msg, WPARAM wp, LPARAM lp) override;
    void Post(UINT msg, WPARAM wp, LPARAM lp) override { Send(msg, wp, lp); }
    std::vector<Message> of(UINT msg);
    std::vector<Message> all();
};

// A window on another thread: Send waits until the "user-interface thread" (the test)
// calls Pump, as a cross-thread SendMessageW does.
struct QueueSink : MessageSink {
    struct Pending {
        UINT msg;
        WPARAM wp;
        LPARAM lp;
        bool done = false;
    };
    std::mutex mx;
    std::condition_variable cv;
    std::deque<Pending *> queue;
    std::vector<Message> messages;
    std::function<void(const Message &)> on_message; // runs on the pumping thread

    bool HasWindow() override { return true; }
    bool Send(UINT msg, WPARAM wp, LPARAM lp) override;
    void Post(UINT msg, WPARAM wp, LPARAM lp) override;
    // Handles what has been sent so far; returns how many.
    int Pump();
    // A stop waiter that keeps pumping, as the kit's wait does.
    StopWaiter Waiter();
};

// Listed entries and found files, owned by the engine's lists.
file_entry_t *add_entry(list_head_t *list, const char *name, uint64_t size);
void free_entries(list_head_t *list);
// A found copy is never changed once linked: fill sets what else it carries first.
const carved_file_t *add_found(const char *name, const char *extension, uint64_t start, uint64_t size,
                               uint64_t expected = 0, const std::function<void(carved_file_t *)> &fill = nullptr);

// A fresh scan state over the given disk: run, phase 0, empty model and lists.
void reset_scan_state(disk_dev_t *disk);

// Files everything the engine's lists hold into the result model, as the collector
// does at the end of a scan, and ticks all of it, as the scan page would.
void collect_and_tick_all();

} // namespace apptest

namespace apptest {
// One run of the road as a user goes it: the volumes of `map` (RECOVERY_VOLUMES) mapped
// as drive letters and listed as the disk page lists them (each in a read cache); the
// one of `letter` selected, its table detected; the scan page's start (scan thread,
// collector and ticker) and its wait for them; everything the model shows ticked and
// exported into dest. The disk stays open for the caller's checks; before_scan, when
// given, gets it (in its read cache) before its table is detected and it is scanned.
struct RoadRun {
    disk_dev_t *disk = nullptr;
    size_t listed = 0;
    size_t carved = 0;
    std::vector<Message> records;
};
void run_road(const std::string &map, char letter, uint32_t mode, const std::string &dest, RoadRun *run,
              const std::function<void(disk_dev_t *)> &before_scan = nullptr);
// The last record counts every ticked file, none failed, each has its file under the
// destination, and nothing was written to the volume.
void expect_all_exported(const RoadRun &run, const std::string &dest);
// The disk page's refresh with no volumes left: the listing (an NTFS mount over the
// volume) is released before the volume is closed.
void unmap_volumes();
// The folder an export puts a file of this result key in: the key with every ':' removed.
using testsupport::export_folder;

// Tests of the road: the category file loaded, a fresh state, and no volumes left
// afterwards (also after a failure part way).
struct RoadTest : ::testing::Test {
    void SetUp() override;
    void TearDown() override;
};

// Offset of needle's bytes in haystack, or -1.
int64_t find_bytes(const std::vector<uint8_t> &haystack, const std::vector<uint8_t> &needle);
// Every regular file under a folder, relative to it, sorted.
std::vector<std::string> files_under(const std::string &folder);
} // namespace apptest

namespace apptest {
// A volume C: that only has a name and a size; the engine's lists are scripted.
struct ScriptedVolumeTest : ::testing::Test {
    disk_dev_t disk{};
    char device[8] = "\\\\.\\C:";
    void SetUp() override;
    void TearDown() override;
};

// A fixture image (FAT16 unless a test sets image_name first) as volume C: with its
// partition record. Afterwards the image was only read, and the directory context and
// the NTFS entry copies are as before.
struct ImageVolumeTest : ::testing::Test {
    const char *image_name = "fat16";
    std::vector<uint8_t> image;
    disk_dev_t *disk = nullptr;
    part_rec_t part{};
    dir_ctx_t saved_ctx;
    ntfs_entry_ops_t saved_ntfs_ops;
    void SetUp() override;
    void TearDown() override;
};
} // namespace apptest
