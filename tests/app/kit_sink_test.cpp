// The workers' messages through a real kit window: the sends wait for the window's
// thread, and a stop on that thread keeps serving them while it waits.
#include "app_test_util.h"

#include "app/export_worker.h"
#include "app/scan_handler.h"
#include "platform/kit/app.h"
#include "platform/kit/hostwnd.h"

#include <QCoreApplication>
#include <thread>

namespace {

SOUI::SApplication *test_app()
{
    // A function-local static built by a lambda, so one application with its resource provider is
    // made once per process and shared by every test; it is never deleted.
    static SOUI::SApplication *app = [] {
        auto *a = new SOUI::SApplication(nullptr, nullptr, L"SOUIHOST");
        a->AddResProvider(SOUI::CreateResProvider(QStringLiteral(":/apptest")), L"uidef:xml_init");
        return a;
    }();
    return app;
}

struct Receiver : SOUI::SHostDialog {
    Receiver() : SOUI::SHostDialog(L"LAYOUT:XML_RECEIVER") {}
    int listing_ready = 0;
    size_t found_keys = 0;
    std::vector<ExportProgress> records;
    // Counts only the three worker messages and returns FALSE for any other message, so that
    // message is not marked as handled.
    BOOL ProcessWindowMessage(HWND, UINT msg, WPARAM wp, LPARAM lp, LRESULT &result, DWORD) override
    {
        apptest::Message m = apptest::take_message(msg, wp, lp);
        result = 0;
        if (msg == WM_SCAN_LISTING_READY) {
            listing_ready++;
            return TRUE;
        }
        if (msg == WM_SCAN_FOUND_BATCH) {
            found_keys += m.keys.size();
            return TRUE;
        }
        if (msg == WM_EXPORT_PROGRESS) {
            records.push_back(m.record);
            return TRUE;
        }
        return FALSE;
    }
};

struct KitSinkTest : ::testing::Test {
    disk_dev_t disk{};
    // The literal is six characters plus its terminator, so it fits the eight-byte array.
    char device[8] = "\\\\.\\F:";
    void SetUp() override
    {
        test_app();
        // The disk is a member, so the scan state keeps a pointer that stays valid until TearDown
        // resets it with nullptr.
        disk.device = device;
        apptest::reset_scan_state(&disk);
    }
    void TearDown() override { apptest::reset_scan_state(nullptr); }
};

TEST_F(KitSinkTest, StopServesTheCollectorsSendsAndJoins)
{
    Receiver window;
    ASSERT_NE(nullptr, window.Create(nullptr));
    // The lambda reads the window handle at each call instead of capturing a fixed value.
    WindowMessageSink sink([&] { return window.GetHwnd(); });
    apptest::FastClock clock;
    CScanHandler handler(&sink, &clock, DefaultStopWaiter());
    // The body files one listed entry and then adds a found file every 500 microseconds until the
    // stop arrives, so the stop always lands during carving.
    handler.m_scanBody = [] {
        apptest::add_entry(&found_entries, "/a.txt", 10);
        scan_phase_set(&scan_params, SCAN_PHASE_CARVING);
        while (run_control_get(&scan_params) != RUN_CONTROL_STOP) {
            apptest::add_found("0000100.jpg", "jpg", 51200, 100);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        scan_phase_set(&scan_params, SCAN_PHASE_DONE);
    };
    handler.StartScan();
    // The user-interface thread serves the sends until some found files have arrived.
    SOUI::WaitWhileProcessingSentMessages([&] { return window.found_keys > 10; }, 5);
    // Reached only after more than 10 found keys have arrived, so the stop meets a collector that
    // is still sending.
    handler.StopScanAndWait();
    EXPECT_FALSE(handler.ThreadsAlive());
    // The listing is announced exactly once, even though the stop interrupts the scan.
    EXPECT_EQ(1, window.listing_ready);
    QCoreApplication::processEvents(); // the ticker's posted messages
}

TEST_F(KitSinkTest, ExportRecordsReachTheDialog)
{
    Receiver window;
    ASSERT_NE(nullptr, window.Create(nullptr));
    WindowMessageSink sink([&] { return window.GetHwnd(); });
    // Both selections are emptied, so the worker has nothing to copy.
    g_selEntryMap.clear();
    g_selFoundFileMap.clear();
    g_bExportRunning.store(1);
    CExportWorker worker;
    worker.Start(&sink);
    // Wait returns before the records are checked, so the final record has already been delivered
    // to the window.
    worker.Wait();
    ASSERT_EQ(1u, window.records.size()); // an empty selection still ends with a record
    EXPECT_EQ(0, window.records[0].processed);
}

} // namespace
