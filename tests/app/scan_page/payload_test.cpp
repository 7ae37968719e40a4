// Payloads of sent messages that no window received: a window gone before the send, or
// one destroyed while a worker waits in its send. The sender frees them; the sanitizer
// build's leak check would report any left.
#include "scan_page_fixture.h"

#include "app/export_worker.h"
#include "app/scan_workers.h"
#include "file_recovery/carve/found_file_list.h"
#include "file_recovery/carve/scan_params.h"

#include <thread>

namespace scanpage {
namespace {

// A window's sink that counts the sends no window received.
struct CountingSink : WindowMessageSink {
    using WindowMessageSink::WindowMessageSink;
    std::atomic<int> undelivered{0};
    bool Send(UINT msg, WPARAM wp, LPARAM lp) override
    {
        const bool delivered = WindowMessageSink::Send(msg, wp, lp);
        if (!delivered)
            undelivered++;
        return delivered;
    }
};

struct PayloadTest : ScanPageTest {
    void SetUp() override
    {
        ScanPageTest::SetUp();
        // The engine lists are this test's: the scanned volume is read again after it.
        forget_scanned_volume();
        fresh_scan_state(nullptr);
    }
    void TearDown() override
    {
        fresh_scan_state(nullptr);
        g_bExportRunning.store(0);
        ScanPageTest::TearDown();
    }
    // A window that receives nothing until it is destroyed.
    std::unique_ptr<SHostWnd> window()
    {
        auto w = std::make_unique<SHostWnd>(L"LAYOUT:XML_DOSHOWWX");
        EXPECT_NE(nullptr, w->Create(nullptr));
        return w;
    }
    // Runs the worker body on a thread while this one handles nothing; the window is
    // destroyed meanwhile (before or during the send, whichever comes first).
    void destroy_while_sending(std::unique_ptr<SHostWnd> w, const std::function<void()> &body)
    {
        std::thread worker(body);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        w->DestroyWindow();
        worker.join();
    }
};

// The export's records: its final one to a window that is already gone, and one to a
// window destroyed while the worker waits.
TEST_F(PayloadTest, ExportRecordsNoWindowReceivedAreFreed)
{
    FastClock clock;
    g_bExportRunning.store(1);
    auto gone = window();
    const HWND stale = gone->GetHwnd();
    gone.reset();
    CountingSink before([stale] { return stale; });
    ExportThreadProc(&before, &clock);
    EXPECT_EQ(1, before.undelivered.load());

    auto w = window();
    const HWND hwnd = w->GetHwnd();
    CountingSink during([hwnd] { return hwnd; });
    destroy_while_sending(std::move(w), [&] { ExportThreadProc(&during, &clock); });
    EXPECT_EQ(1, during.undelivered.load());
}

// The collector's batch of found files, to a main window destroyed while it sends.
TEST_F(PayloadTest, FoundBatchesNoWindowReceivedAreFreed)
{
    FastClock clock;
    carved_file_t file{};
    carved_file_reset(&file);
    std::snprintf(file.name, sizeof(file.name), "0000100.jpg");
    file.extension = "jpg";
    file.size = 100;
    found_file_append(&file);
    scan_phase_set(&scan_params, SCAN_PHASE_DONE);
    auto w = window();
    const HWND hwnd = w->GetHwnd();
    CountingSink sink([hwnd] { return hwnd; });
    destroy_while_sending(std::move(w), [&] { CollectFoundFiles(ScanWorkerEnv{&sink, &clock}); });
    EXPECT_EQ(1, sink.undelivered.load());
    EXPECT_EQ(0, g_bFoundCollectorBusy.load());
}

} // namespace
} // namespace scanpage
