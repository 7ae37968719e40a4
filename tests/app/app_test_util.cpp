#include "app_test_util.h"

#include "app/ntfs_entry_ops.h"
#include "app/scan_workers.h"
#include "file_recovery/fs/fs_types.h"
#include "support/fixtures.h"
#include "support/mem_disk.h"
#include "support/test_disks.h"
#include "file_recovery/disk/alloc.h"

#include <cstdlib>

namespace apptest {

Message take_message(UINT msg, WPARAM wp, LPARAM lp)
{
    Message m{msg, {}, {}, 0};
    if (msg == WM_SCAN_FOUND_BATCH) {
        auto *batch = reinterpret_cast<FoundBatch *>(wp);
        m.keys = *batch;
        delete batch;
    } else if (msg == WM_EXPORT_PROGRESS) {
        auto *record = reinterpret_cast<ExportProgress *>(lp);
        m.record = *record;
        delete record;
    } else if (msg == WM_SCAN_PROGRESS) {
        m.progress = g_nScanProgress.load();
    }
    return m;
}

LRESULT RecordingSink::Send(UINT msg, WPARAM wp, LPARAM lp)
{
    Message m = take_message(msg, wp, lp);
    if (on_message)
        on_message(m);
    std::lock_guard<std::mutex> lock(mx);
    messages.push_back(m);
    return 0;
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

LRESULT QueueSink::Send(UINT msg, WPARAM wp, LPARAM lp)
{
    Pending p{msg, wp, lp};
    std::unique_lock<std::mutex> lock(mx);
    queue.push_back(&p);
    cv.notify_all();
    cv.wait(lock, [&] { return p.done; });
    return 0;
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
        Message m = take_message(p->msg, p->wp, p->lp);
        if (on_message)
            on_message(m);
        {
            std::lock_guard<std::mutex> lock(mx);
            messages.push_back(m);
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

carved_file_t *add_found(const char *name, const char *extension, uint64_t start, uint64_t size, uint64_t expected)
{
    carved_file_t file;
    memset(&file, 0, sizeof(file));
    carved_file_reset(&file);
    snprintf(file.name, sizeof(file.name), "%s", name);
    file.extension = extension;
    file.location.start = start;
    file.size = size;
    file.expected_size = expected;
    return found_file_append(&file);
}

void reset_scan_state(disk_dev_t *disk)
{
    run_control_reset(&scan_params);
    scan_phase_set(&scan_params, SCAN_PHASE_LISTING);
    scan_params.offset.store(0);
    scan_params.disk = disk;
    ClearResultModel();
    found_list_free();
    free_entries(&found_entries);
}

} // namespace apptest

#include <algorithm>
#include <filesystem>

namespace apptest {

int64_t find_bytes(const std::vector<uint8_t> &haystack, const std::vector<uint8_t> &needle)
{
    auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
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
    image = testsupport::read_file(testsupport::fixture_image_file("fat16"));
    ASSERT_FALSE(image.empty());
    disk = testsupport::mem_disk_new(image);
    testsupport::disk_spy_attach(disk);
    free(disk->device);
    disk->device = strdup("\\\\.\\C:");
    part.part_size = image.size();
    part.upart_type = UP_FAT16;
    reset_scan_state(disk);
    scan_params.partition = &part;
    scan_params.blocksize = 2048;
    saved_ctx = dir_ctx;
    saved_ntfs_ops = g_ntfsEntryOps;
}

void ImageVolumeTest::TearDown()
{
    EXPECT_EQ(0u, testsupport::disk_spy_writes(disk));
    dir_ctx = saved_ctx;
    g_ntfsEntryOps = saved_ntfs_ops;
    reset_scan_state(nullptr);
    scan_params.partition = nullptr;
    disk->clean(disk);
}

} // namespace apptest
