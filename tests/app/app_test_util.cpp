/*
 * Test doubles and fixtures for the application layer. The sinks pass each window message through
 * take_message, which copies and frees its heap payload, and record it; QueueSink holds a sender
 * until the test thread pumps. run_road drives a full scan and export over mapped volumes on real
 * threads. The fixtures reset the shared scan state, the disk list and the environment so that
 * tests stay independent.
 */
#include "app_test_util.h"

#include "app/ansi_text.h"
#include "app/export_worker.h"
#include "app/file_type.h"
#include "app/recovery_util.h"
#include "app/scan_handler.h"
#include "app/scan_workers.h"
#include "file_recovery/tables/part_tables.h"
#include "file_recovery/disk/alloc.h"
#include "file_recovery/fs/fs_opener.h"
#include "file_recovery/partition/fs_types.h"
#include "support/fixtures.h"
#include "support/mem_disk.h"
#include "support/scan_state.h"
#include "support/test_disks.h"

#include <cstdlib>

namespace apptest {

Message take_message(UINT msg, WPARAM wp, LPARAM lp)
{
    // take_message owns the payloads of found batches and export records and deletes them, so each
    // such message must reach it once.
    Message m{msg, {}, {}, false, 0};
    if (msg == WM_SCAN_FOUND_BATCH) {
        auto *batch = reinterpret_cast<FoundBatch *>(wp);
        m.keys = *batch;
        delete batch;
    } else if (msg == WM_EXPORT_PROGRESS) {
        auto *record = reinterpret_cast<ExportProgress *>(lp);
        m.record = *record;
        m.last = wp == EXPORT_PROGRESS_LAST;
        delete record;
    } else if (msg == WM_SCAN_PROGRESS) {
        // Scan progress has no payload; the value is read from the shared counter when the message
        // is handled, so it may be newer than when it was sent.
        m.progress = g_nScanProgress.load();
    }
    return m;
}

bool RecordingSink::Send(UINT msg, WPARAM wp, LPARAM lp)
{
    Message m = take_message(msg, wp, lp);
    // The callback runs before the lock is taken, so it may call of or all without deadlocking on
    // the non-recursive mutex.
    if (on_message)
        on_message(m);
    std::lock_guard<std::mutex> lock(mx);
    messages.push_back(m);
    return true;
}

std::vector<Message> RecordingSink::of(UINT msg)
{
    std::lock_guard<std::mutex> lock(mx);
    std::vector<Message> out;
    for (const Message &m : messages)
        if (m.msg == msg)
            out.push_back(m);
    return out;
}

std::vector<Message> RecordingSink::all()
{
    std::lock_guard<std::mutex> lock(mx);
    return messages;
}

bool QueueSink::Send(UINT msg, WPARAM wp, LPARAM lp)
{
    // p lives in this stack frame; the wait below keeps it alive until Pump has set done, and Pump
    // never touches it after that.
    Pending p{msg, wp, lp};
    std::unique_lock<std::mutex> lock(mx);
    queue.push_back(&p);
    cv.notify_all();
    cv.wait(lock, [&] { return p.done; });
    return true;
}

void QueueSink::Post(UINT msg, WPARAM wp, LPARAM lp)
{
    // Posted messages carry no payload here; they are recorded at once.
    std::lock_guard<std::mutex> lock(mx);
    messages.push_back(take_message(msg, wp, lp));
}

int QueueSink::Pump()
{
    int n = 0;
    for (;;) {
        Pending *p;
        {
            std::lock_guard<std::mutex> lock(mx);
            if (queue.empty())
                return n;
            p = queue.front();
            queue.pop_front();
        }
        // Handled outside the lock so senders can queue more meanwhile; such messages are taken by
        // this same call, which returns only when it finds the queue empty.
        Message m = take_message(p->msg, p->wp, p->lp);
        if (on_message)
            on_message(m);
        {
            std::lock_guard<std::mutex> lock(mx);
            messages.push_back(m);
            // done is set under the lock the sender waits on, so its predicate cannot miss it.
            p->done = true;
        }
        cv.notify_all();
        n++;
    }
}

StopWaiter QueueSink::Waiter()
{
    return [this](const std::function<bool()> &done) {
        while (!done()) {
            Pump();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // One more pump after done turns true handles whatever was sent between the last pump and
        // the check.
        Pump();
    };
}

file_entry_t *add_entry(list_head_t *list, const char *name, uint64_t size)
{
    auto *e = static_cast<file_entry_t *>(zalloc_or_die(sizeof(file_entry_t)));
    e->name = strdup(name);
    e->size = size;
    list_append(&e->list, list);
    return e;
}

void free_entries(list_head_t *list)
{
    list_for_each_safe(pos, next, list) {
        file_entry_t *e = FILE_ENTRY(pos);
        list_unlink(pos);
        free(e->name);
        free(e);
    }
    list_init(list);
}

const carved_file_t *add_found(const char *name, const char *extension, uint64_t start, uint64_t size, uint64_t expected,
                               const std::function<void(carved_file_t *)> &fill)
{
    carved_file_t file{};
    carved_file_reset(&file);
    snprintf(file.name, sizeof(file.name), "%s", name);
    file.extension = extension;
    file.location.start = start;
    file.size = size;
    file.expected_size = expected;
    if (fill)
        fill(&file);
    // The local copy dies at return; the pointer given back is the one found_file_append returns.
    return found_file_append(&file);
}

void reset_scan_state(disk_dev_t *disk)
{
    testsupport::fresh_scan_state(disk);
}

void collect_and_tick_all()
{
    // The phase is set to done first, so the collector treats the scan as finished; its messages
    // go to a throwaway sink.
    scan_phase_set(&scan_params, SCAN_PHASE_DONE);
    RecordingSink main_window;
    ScriptClock collector_clock;
    ResultCollectorThreadProc({&main_window, &collector_clock});
    // Copying the whole maps into the selection is what ticks every item.
    g_selEntryMap = g_entryMap;
    g_selFoundFileMap = g_foundFileMap;
}

} // namespace apptest

#include <algorithm>
#include <filesystem>

namespace apptest {

void run_road(const std::string &map, char letter, uint32_t mode, const std::string &dest, RoadRun *run,
              const std::function<void(disk_dev_t *)> &before_scan)
{
    setenv("RECOVERY_VOLUMES", map.c_str(), 1);
    ResetRecoveryState();
    RebuildDiskList();
    // For letter J this builds the device name \\.\J: that the disk list is searched for; if
    // several nodes match, the last one wins.
    const std::string device = std::string("\\\\.\\") + letter + ":";
    for (disk_node_t *node = disk_list; node != nullptr; node = node->next)
        if (device == node->disk->device)
            run->disk = node->disk;
    // A failed ASSERT only returns from this function, so callers wrap run_road in
    // ASSERT_NO_FATAL_FAILURE to stop the test.
    ASSERT_NE(nullptr, run->disk) << device;
    if (before_scan)
        before_scan(run->disk);
    // The spy is attached before table detection and scanning, so any write to the volume during
    // either is counted.
    testsupport::disk_spy_attach(run->disk);
    detect_partition_table(run->disk);
    reset_scan_state(run->disk);
    scan_params.recovery_mode = mode;

    RecordingSink main_window;
    FastClock clock;
    {
        CScanHandler handler(&main_window, &clock, PollingStopWaiter);
        handler.StartScan();
        // Waits until some progress message reports SCAN_PROGRESS_FULL and neither collector is
        // busy, so the model holds everything before the stop.
        PollingStopWaiter([&] {
            bool full = false;
            for (const Message &msg : main_window.of(WM_SCAN_PROGRESS))
                full |= msg.progress == SCAN_PROGRESS_FULL;
            return full && g_bEntryCollectorBusy.load() == 0 && g_bFoundCollectorBusy.load() == 0;
        });
        handler.StopScanAndWait();
    }
    ASSERT_EQ(SCAN_PHASE_DONE, scan_phase_get(&scan_params));

    {
        std::lock_guard<std::mutex> lock(ResultMapMutex());
        g_selEntryMap = g_entryMap;
        g_selFoundFileMap = g_foundFileMap;
    }
    for (const auto &kv : g_selEntryMap)
        run->listed += kv.second.size();
    for (const auto &kv : g_selFoundFileMap)
        run->carved += kv.second.size();

    g_strExportRoot = AnsiToWide(dest) + EXPORT_FOLDER_NAME;
    // The running flag is raised before ExportThreadProc is called synchronously on this thread.
    g_bExportRunning.store(1);
    RecordingSink dialog;
    ExportThreadProc(&dialog, &clock);
    run->records = dialog.of(WM_EXPORT_PROGRESS);
}

void expect_all_exported(const RoadRun &run, const std::string &dest)
{
    ASSERT_FALSE(run.records.empty());
    EXPECT_EQ(static_cast<int32_t>(run.listed + run.carved), run.records.back().record.processed);
    EXPECT_EQ(0, run.records.back().record.failures);
    EXPECT_EQ(run.listed + run.carved, files_under(dest).size());
    EXPECT_EQ(0u, testsupport::disk_spy_writes(run.disk));
}

void unmap_volumes()
{
    // An empty map drops every volume; the variable is then unset so later tests see it absent.
    setenv("RECOVERY_VOLUMES", "", 1);
    RebuildDiskList();
    EXPECT_EQ(nullptr, disk_list);
    unsetenv("RECOVERY_VOLUMES");
}

void RoadTest::SetUp()
{
    SetFileTypeMapForTest(LoadFileTypeMapFile(std::string(RECOVERY_SOURCE_DIR) + "/uires/xml/FileType.xml"));
    ResetRecoveryState();
}

void RoadTest::TearDown()
{
    // The same unmapping as unmap_volumes but without its check, so it also runs after a test
    // failed midway.
    setenv("RECOVERY_VOLUMES", "", 1);
    RebuildDiskList();
    unsetenv("RECOVERY_VOLUMES");
    g_selEntryMap.clear();
    g_selFoundFileMap.clear();
    reset_scan_state(nullptr);
    scan_params.partition = nullptr;
    SetFileTypeMapForTest({});
}


int64_t find_bytes(const std::vector<uint8_t> &haystack, const std::vector<uint8_t> &needle)
{
    auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
    // std::search gives the start for an empty needle, so that finds offset 0; over an empty
    // haystack the result is end, and the answer is -1.
    return it == haystack.end() ? -1 : it - haystack.begin();
}

std::vector<std::string> files_under(const std::string &folder)
{
    namespace fs = std::filesystem;
    std::vector<std::string> out;
    if (!fs::exists(folder))
        return out;
    for (auto &e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            out.push_back(fs::relative(e.path(), folder).string());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace apptest

namespace apptest {

void ScriptedVolumeTest::SetUp()
{
    // The device name points at the fixture's own array, which lives as long as disk.
    disk.device = device;
    disk.real_size = 100ull << 20;
    reset_scan_state(&disk);
}

void ScriptedVolumeTest::TearDown()
{
    reset_scan_state(nullptr);
}

void ImageVolumeTest::SetUp()
{
    image = testsupport::read_file(testsupport::fixture_image_file(image_name));
    ASSERT_FALSE(image.empty());
    disk = testsupport::mem_disk_new(image);
    testsupport::disk_spy_attach(disk);
    // The device name from mem_disk_new is freed and replaced by a heap copy of \\.\C:.
    free(disk->device);
    disk->device = strdup("\\\\.\\C:");
    part.part_size = image.size();
    part.upart_type = UP_FAT16;
    reset_scan_state(disk);
    scan_params.partition = &part;
    scan_params.blocksize = 2048;
    // dir_ctx and ntfs_entry_ops are saved so a test may change them; TearDown puts them back.
    saved_ctx = dir_ctx;
    saved_ntfs_ops = ntfs_entry_ops;
}

void ImageVolumeTest::TearDown()
{
    // Checked before clean, while the spy still holds the disk's write count.
    EXPECT_EQ(0u, testsupport::disk_spy_writes(disk));
    dir_ctx = saved_ctx;
    ntfs_entry_ops = saved_ntfs_ops;
    reset_scan_state(nullptr);
    scan_params.partition = nullptr;
    disk->clean(disk);
}

} // namespace apptest
