#include "app_test_util.h"

#include "app/file_type.h"
#include "app/scan_workers.h"

#include <map>
#include <thread>

namespace {

using apptest::add_entry;
using apptest::add_found;
using apptest::Message;
using apptest::RecordingSink;
using apptest::ScriptClock;

struct CollectorTest : apptest::ScriptedVolumeTest {
    void SetUp() override
    {
        ScriptedVolumeTest::SetUp();
        SetFileTypeMapForTest(LoadFileTypeMapFile(std::string(RECOVERY_SOURCE_DIR) + "/uires/xml/FileType.xml"));
    }
    void TearDown() override
    {
        ScriptedVolumeTest::TearDown();
        SetFileTypeMapForTest({});
    }
    static std::vector<std::vector<std::wstring>> batches(RecordingSink &sink)
    {
        std::vector<std::vector<std::wstring>> out;
        for (const Message &m : sink.of(WM_SCAN_FOUND_BATCH))
            out.push_back(m.keys);
        return out;
    }
    static std::vector<std::string> names(const std::vector<const carved_file_t *> &files)
    {
        std::vector<std::string> out;
        for (const carved_file_t *f : files)
            out.push_back(f->name);
        return out;
    }
};

const std::wstring JPG = L"C: 深度扫描结果/图像/jpg";
const std::wstring TXT = L"C: 深度扫描结果/文本/txt";

// The listing is filed once it has ended and announced exactly once; files of size 0
// are not shown.
TEST_F(CollectorTest, ListedEntriesAreFiledOnceTheListingEnds)
{
    file_entry_t *a = add_entry(&found_entries, "/Docs/a.txt", 10);
    add_entry(&found_entries, "/Docs/empty.txt", 0);
    file_entry_t *b = add_entry(&found_entries, "/Docs/b.txt", 20);
    file_entry_t *root = add_entry(&found_entries, "/x.txt", 5);
    file_entry_t *orphan = add_entry(&found_entries, "orphan.jpg", 7);
    file_entry_t *bin = add_entry(&found_entries, "/$RECYCLE.BIN/S-1-5/y.doc", 3);
    ScriptClock clock;
    int sleeps = 0;
    clock.on_sleep = [&](int64_t) {
        sleeps++;
        EXPECT_TRUE(g_entryMap.empty()); // nothing is filed while the listing runs
        if (sleeps == 3)
            scan_phase_set(&scan_params, SCAN_PHASE_CARVING);
    };
    RecordingSink sink;
    CollectListedEntries({&sink, &clock});

    EXPECT_EQ(3, sleeps);
    ASSERT_EQ(1u, sink.all().size());
    EXPECT_EQ(static_cast<UINT>(WM_SCAN_LISTING_READY), sink.all()[0].msg);
    const EntryMap want = {
        {L"C:", {root}},
        {L"C:/#未知父目录#", {orphan}},
        {L"C:/Docs", {a, b}},
        {L"C:/回收站/S-1-5", {bin}},
    };
    EXPECT_EQ(want, g_entryMap);
    EXPECT_EQ(0, g_bEntryCollectorBusy.load());
}

TEST_F(CollectorTest, StopDuringTheListingEndsWithoutAnnouncement)
{
    add_entry(&found_entries, "/a.txt", 10);
    ScriptClock clock;
    clock.on_sleep = [&](int64_t) { run_control_stop(&scan_params); };
    RecordingSink sink;
    CollectListedEntries({&sink, &clock});
    CollectFoundFiles({&sink, &clock});
    EXPECT_TRUE(sink.all().empty());
    EXPECT_TRUE(g_entryMap.empty());
    EXPECT_EQ(0, g_bEntryCollectorBusy.load());
    EXPECT_EQ(0, g_bFoundCollectorBusy.load());
}

// A scan that found no partition: an empty listing is still announced, so the page
// shows its back button; no batch follows.
TEST_F(CollectorTest, AnEmptyScanStillAnnouncesTheListing)
{
    scan_phase_set(&scan_params, SCAN_PHASE_DONE);
    ScriptClock clock;
    RecordingSink sink;
    ResultCollectorThreadProc({&sink, &clock});
    ASSERT_EQ(1u, sink.all().size());
    EXPECT_EQ(static_cast<UINT>(WM_SCAN_LISTING_READY), sink.all()[0].msg);
}

// With scripted arrivals: the first file after a quiet second goes out at once, files
// of the same second wait for the next send, the rest comes when the scan is done;
// one key per file, in order of discovery.
TEST_F(CollectorTest, FoundFilesAreBatchedAtMostOnceASecond)
{
    scan_phase_set(&scan_params, SCAN_PHASE_CARVING);
    add_found("0000001.jpg", "jpg", 512, 100);
    add_found("0000002.jpg", "jpg", 1024, 100);
    ScriptClock clock;
    clock.on_sleep = [&](int64_t now) {
        if (now == 1) {
            add_found("0000003.txt", "txt", 2048, 100);
        } else if (now == 2) {
            add_found("0000004.jpg", "jpg", 4096, 100);
            add_found("0000005.jpg", "jpg", 8192, 0); // size 0: never shown
            add_found("0000006.txt", "txt", 9000, 100);
        } else if (now == 3) {
            scan_phase_set(&scan_params, SCAN_PHASE_DONE);
        }
    };
    RecordingSink sink;
    // What a batch announces is in the map when the receiver reads it: at every batch
    // the map holds exactly the files announced so far, folder by folder.
    std::map<std::wstring, size_t> announced;
    std::vector<bool> map_matches;
    sink.on_message = [&](const Message &m) {
        for (const std::wstring &key : m.keys)
            announced[key]++;
        std::lock_guard<std::mutex> lock(ResultMapMutex()); // the collector does not hold it
        std::map<std::wstring, size_t> filed;
        for (const auto &[key, files] : g_foundFileMap)
            filed[key] = files.size();
        map_matches.push_back(filed == announced);
    };
    CollectFoundFiles({&sink, &clock});

    const std::vector<std::vector<std::wstring>> want = {{JPG, JPG, TXT}, {JPG}, {TXT}};
    EXPECT_EQ(want, batches(sink));
    EXPECT_EQ(2u, g_foundFileMap.size());
    EXPECT_EQ((std::vector<std::string>{"0000001.jpg", "0000002.jpg", "0000004.jpg"}), names(g_foundFileMap[JPG]));
    EXPECT_EQ((std::vector<std::string>{"0000003.txt", "0000006.txt"}), names(g_foundFileMap[TXT]));
    EXPECT_EQ((std::vector<bool>{true, true, true}), map_matches);
    EXPECT_EQ(0, g_bFoundCollectorBusy.load());
}

TEST_F(CollectorTest, WithoutAWindowFilesAreFiledButNothingIsSent)
{
    scan_phase_set(&scan_params, SCAN_PHASE_DONE);
    add_found("0000001.jpg", "jpg", 512, 100);
    add_entry(&found_entries, "/a.txt", 10);
    ScriptClock clock;
    clock.ms = 5000; // the first file would go out at once
    RecordingSink sink;
    sink.has_window = false;
    ResultCollectorThreadProc({&sink, &clock});
    EXPECT_TRUE(sink.all().empty());
    EXPECT_EQ(1u, g_foundFileMap.size());
    EXPECT_EQ(1u, g_entryMap.size());
}

TEST_F(CollectorTest, AStopEndsTheFollowWithoutFurtherBatches)
{
    scan_phase_set(&scan_params, SCAN_PHASE_CARVING);
    add_found("0000001.jpg", "jpg", 512, 100);
    ScriptClock clock;
    clock.on_sleep = [&](int64_t) {
        add_found("0000009.jpg", "jpg", 4096, 100);
        run_control_stop(&scan_params);
    };
    RecordingSink sink;
    CollectFoundFiles({&sink, &clock});
    EXPECT_TRUE(sink.all().empty());
    EXPECT_EQ(0, g_bFoundCollectorBusy.load());
}

// The scan thread links its last files and publishes "done" right after: whenever the
// collector looks, those files are delivered.
TEST_F(CollectorTest, TheLastFilesOfAScanAreNeverLost)
{
    struct YieldClock : Clock {
        int64_t NowSeconds() override { return 0; }
        void SleepMs(uint32_t) override { std::this_thread::yield(); }
    } clock;
    for (int round = 0; round < 300; round++) {
        apptest::reset_scan_state(&disk);
        scan_phase_set(&scan_params, SCAN_PHASE_CARVING);
        RecordingSink sink;
        std::thread collector([&] { CollectFoundFiles({&sink, &clock}); });
        const int files = 1 + round % 4;
        for (int i = 0; i < files; i++) {
            add_found("0000001.jpg", "jpg", 512, 100);
            std::this_thread::yield();
        }
        scan_phase_set(&scan_params, SCAN_PHASE_DONE);
        collector.join();
        size_t keys = 0;
        for (const auto &b : batches(sink))
            keys += b.size();
        ASSERT_EQ(static_cast<size_t>(files), keys) << "round " << round;
        ASSERT_EQ(static_cast<size_t>(files), g_foundFileMap[JPG].size()) << "round " << round;
    }
}

TEST_F(CollectorTest, ProgressValue)
{
    struct {
        uint64_t offset;
        uint64_t real_size;
        int32_t value;
    } cases[] = {
        {SCAN_OFFSET_UNSET, 100ull << 20, 0},
        {50ull << 20, 100ull << 20, 5000},
        {(1ull << 20) - 1, 100ull << 20, 0}, // whole MiB only
        {1ull << 30, 100ull << 20, 10000},   // never past full
        {1ull << 20, 512 * 1024, 0},         // a volume under 1 MiB has 0 MiB
        {1ull << 40, 3ull << 40, 3333},
    };
    for (const auto &c : cases) {
        scan_params.offset.store(c.offset);
        disk.real_size = c.real_size;
        EXPECT_EQ(c.value, ScanProgressValue()) << c.offset << " " << c.real_size;
    }
}

// A ticker over a volume under 1 MiB: 0 each second until the scan ends, then full;
// a stop also ends with the full value; without a window nothing is posted.
TEST_F(CollectorTest, ProgressTicksUntilDoneOrStopped)
{
    disk.real_size = 512 * 1024;
    scan_phase_set(&scan_params, SCAN_PHASE_CARVING);
    scan_params.offset.store(400 * 1024);
    ScriptClock clock;
    int ticks = 0;
    clock.on_sleep = [&](int64_t) {
        if (++ticks == 3)
            scan_phase_set(&scan_params, SCAN_PHASE_DONE);
    };
    RecordingSink sink;
    ProgressThreadProc({&sink, &clock});
    std::vector<int32_t> values;
    for (const Message &m : sink.of(WM_SCAN_PROGRESS))
        values.push_back(m.progress);
    EXPECT_EQ((std::vector<int32_t>{0, 0, 0, SCAN_PROGRESS_FULL}), values);

    RecordingSink stopped;
    scan_phase_set(&scan_params, SCAN_PHASE_CARVING);
    run_control_stop(&scan_params);
    ProgressThreadProc({&stopped, &clock});
    ASSERT_EQ(1u, stopped.all().size());
    EXPECT_EQ(SCAN_PROGRESS_FULL, stopped.all()[0].progress);

    RecordingSink hidden;
    hidden.has_window = false;
    g_nScanProgress.store(7);
    ProgressThreadProc({&hidden, &clock});
    EXPECT_TRUE(hidden.all().empty());
    EXPECT_EQ(7, g_nScanProgress.load());
}

} // namespace
