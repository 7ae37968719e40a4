#include "app_test_util.h"

#include "app/file_type.h"
#include "app/scan_handler.h"

#include <set>
#include <thread>

namespace {

using apptest::add_entry;
using apptest::add_found;
using apptest::FastClock;
using apptest::Message;
using apptest::QueueSink;

struct ScanHandlerTest : apptest::ScriptedVolumeTest {};

// Pumps the queue until the scan's collectors and ticker have ended on their own.
void run_until_done(QueueSink &sink, CScanHandler &handler)
{
    sink.Waiter()([&] {
        bool ticker_done = false;
        {
            std::lock_guard<std::mutex> lock(sink.mx);
            for (const Message &m : sink.messages)
                ticker_done |= m.msg == WM_SCAN_PROGRESS && m.progress == SCAN_PROGRESS_FULL;
        }
        return ticker_done && g_bEntryCollectorBusy.load() == 0 && g_bFoundCollectorBusy.load() == 0;
    });
    handler.StopScanAndWait();
    EXPECT_FALSE(handler.ThreadsAlive());
}

size_t count(const std::vector<Message> &messages, UINT msg)
{
    size_t n = 0;
    for (const Message &m : messages)
        n += m.msg == msg;
    return n;
}

// The scan start marks both collector steps busy before any thread runs, so a stop
// issued at once waits for them; the three threads then run one whole scan.
TEST_F(ScanHandlerTest, StartScanRunsOneScanThroughItsThreads)
{
    QueueSink sink;
    FastClock clock;
    CScanHandler handler(&sink, &clock, sink.Waiter());
    std::atomic<bool> go{false};
    handler.m_scanBody = [&] {
        while (!go.load())
            std::this_thread::yield();
        add_entry(&found_entries, "/Docs/a.txt", 10);
        add_entry(&found_entries, "/b.txt", 20);
        scan_phase_set(&scan_params, SCAN_PHASE_CARVING);
        add_found("0000100.jpg", "jpg", 51200, 100);
        add_found("0000200.jpg", "jpg", 102400, 100);
        scan_phase_set(&scan_params, SCAN_PHASE_DONE);
    };
    handler.m_filesFound = 5;
    handler.StartScan();
    EXPECT_EQ(1, g_bEntryCollectorBusy.load());
    EXPECT_EQ(1, g_bFoundCollectorBusy.load());
    EXPECT_EQ(1, handler.m_scanStarted);
    EXPECT_EQ(1, handler.m_running);
    EXPECT_EQ(0, handler.m_filesFound);
    EXPECT_GE(g_nFakeProgressCap, 30);
    EXPECT_LE(g_nFakeProgressCap, 39);
    go = true;
    run_until_done(sink, handler);

    EXPECT_EQ(1u, count(sink.messages, WM_SCAN_LISTING_READY));
    size_t keys = 0;
    for (const Message &m : sink.messages)
        keys += m.keys.size();
    EXPECT_EQ(2u, keys);
    EXPECT_EQ(2u, g_entryMap.size());
    EXPECT_EQ(1u, g_foundFileMap.size());
}

// A stop while the collector is blocked in a message to the user-interface thread: the
// stop keeps serving messages, the receiver can read the maps meanwhile (the collector
// does not hold their lock while it sends), and after the stop a new scan shows each
// file once.
TEST_F(ScanHandlerTest, StopThenNewScanShowsNoDuplicates)
{
    QueueSink sink;
    FastClock clock;
    bool lock_held_during_send = false;
    sink.on_message = [&](const Message &) {
        if (ResultMapMutex().try_lock())
            ResultMapMutex().unlock();
        else
            lock_held_during_send = true;
    };
    CScanHandler handler(&sink, &clock, sink.Waiter());
    std::atomic<int> appended{0};
    handler.m_scanBody = [&] {
        add_entry(&found_entries, "/keep/a.txt", 10);
        scan_phase_set(&scan_params, SCAN_PHASE_CARVING);
        // A carving pass that finds a file every moment until it is stopped.
        while (run_control_get(&scan_params) != RUN_CONTROL_STOP) {
            add_found("0000100.jpg", "jpg", 51200, 100);
            appended++;
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        scan_phase_set(&scan_params, SCAN_PHASE_DONE);
    };
    handler.StartScan();
    sink.Waiter()([&] {
        std::lock_guard<std::mutex> lock(ResultMapMutex());
        return !g_foundFileMap.empty() && appended.load() > 20;
    });
    handler.StopScanAndWait();
    EXPECT_FALSE(handler.ThreadsAlive());
    EXPECT_FALSE(lock_held_during_send);

    // The back button's clearing, then a new scan.
    ClearResultModel();
    found_list_free();
    apptest::free_entries(&found_entries);
    run_control_reset(&scan_params);
    scan_phase_set(&scan_params, SCAN_PHASE_LISTING);
    sink.messages.clear();
    handler.m_scanBody = [&] {
        add_entry(&found_entries, "/new/a.txt", 10);
        add_entry(&found_entries, "/new/b.txt", 10);
        scan_phase_set(&scan_params, SCAN_PHASE_CARVING);
        add_found("0000300.jpg", "jpg", 153600, 100);
        scan_phase_set(&scan_params, SCAN_PHASE_DONE);
    };
    handler.StartScan();
    run_until_done(sink, handler);
    EXPECT_FALSE(lock_held_during_send);
    ASSERT_EQ(1u, g_entryMap.size());
    EXPECT_EQ(2u, g_entryMap.begin()->second.size());
    ASSERT_EQ(1u, g_foundFileMap.size());
    ASSERT_EQ(1u, g_foundFileMap.begin()->second.size());
    EXPECT_STREQ("0000300.jpg", g_foundFileMap.begin()->second[0]->name);
    EXPECT_EQ(1u, count(sink.messages, WM_SCAN_LISTING_READY));
}

// A stop right after the start: nothing is left running and nothing is announced.
TEST_F(ScanHandlerTest, StopAtOnceWaitsForEveryThread)
{
    QueueSink sink;
    FastClock clock;
    CScanHandler handler(&sink, &clock, sink.Waiter());
    handler.m_scanBody = [] {
        add_entry(&found_entries, "/a.txt", 10);
        scan_phase_set(&scan_params, SCAN_PHASE_CARVING);
        while (run_control_get(&scan_params) != RUN_CONTROL_STOP)
            std::this_thread::yield();
        scan_phase_set(&scan_params, SCAN_PHASE_DONE);
    };
    handler.StartScan();
    handler.StopScanAndWait();
    EXPECT_FALSE(handler.ThreadsAlive());
    EXPECT_EQ(0, g_bEntryCollectorBusy.load());
    EXPECT_EQ(0, g_bFoundCollectorBusy.load());
    EXPECT_EQ(0u, count(sink.messages, WM_SCAN_FOUND_BATCH));
}

} // namespace
