#pragma once
// The scan page's handler: the part that starts a scan and stops it. The scan start
// runs the three threads (scan, result collector, progress ticker); the stop sets the
// run control to stop and waits for them, serving the messages they send meanwhile.
#include <functional>
#include <map>

#include "app/scan_workers.h"
#include "app/worker_env.h"
#include "platform/kit/controls.h"
#include "platform/kit/sstring.h"
#include "platform/kit/tree.h"

class CScanHandler {
public:
    // mainWindow receives the workers' messages; mainWindowHandle, when given, is the
    // window the scan start flashes.
    CScanHandler(MessageSink *mainWindow, Clock *clock = &SystemClock(), StopWaiter waiter = DefaultStopWaiter(),
                 std::function<HWND()> mainWindowHandle = nullptr);
    virtual ~CScanHandler();
    CScanHandler(const CScanHandler &) = delete;
    CScanHandler &operator=(const CScanHandler &) = delete;

    // WM_SCAN_START: resets the page's counters and starts the three threads.
    void StartScan();
    // Stops the scan and waits until the scan thread, both collector steps and the
    // ticker have ended; the shared lists may be cleared after it returns.
    void StopScanAndWait();
    // True while a thread of the last scan has not been joined.
    bool ThreadsAlive() const;

    // The scan thread's body (ScanThreadProc); replaceable for tests.
    std::function<void()> m_scanBody;

    // Page elements, bound by the main window; unbound ones are left alone.
    SOUI::SWindow *m_pBtnPause = nullptr;
    SOUI::SProgress *m_pProgress = nullptr;
    SOUI::SWindow *m_pBtnBack = nullptr;

    std::map<SOUI::HSTREEITEM, std::map<int, int>> m_folderTicks;
    int m_folderRows = 0;
    int m_tickedTotal = 0;
    SStringW m_exportRoot;
    int m_filesFound = 0;
    int m_running = 0;
    int m_pausedSeconds = 0;
    int m_scanStarted = 0;

private:
    MessageSink *m_sink;
    Clock *m_clock;
    StopWaiter m_waiter;
    std::function<HWND()> m_mainWindowHandle;
    WorkerThread m_scanThread;
    WorkerThread m_collectorThread;
    WorkerThread m_progressThread;
};
