#include "app/scan_handler.h"

#include "app/file_type.h"
#include "app/recovery_util.h"
#include "file_recovery/carve/scan_params.h"

#include <cstdlib>

static void scan_thread_body()
{
    ScanThreadProc(nullptr);
}

CScanHandler::CScanHandler(MessageSink *mainWindow, Clock *clock, StopWaiter waiter,
                           std::function<HWND()> mainWindowHandle)
    : m_scanBody(scan_thread_body), m_sink(mainWindow), m_clock(clock), m_waiter(std::move(waiter)),
      m_mainWindowHandle(std::move(mainWindowHandle))
{
}

CScanHandler::~CScanHandler()
{
    if (ThreadsAlive())
        StopScanAndWait();
}

bool CScanHandler::ThreadsAlive() const
{
    return m_scanThread.Joinable() || m_collectorThread.Joinable() || m_progressThread.Joinable();
}

void CScanHandler::StartScan()
{
    m_scanStarted = 1;
    m_tickedTotal = 0;
    m_folderRows = 0;
    m_exportRoot.Empty();
    m_filesFound = 0;
    g_nScanTotalBytes = 0;

    g_nFakeProgressCap = rand() % 10 + 30;
    g_tScanStart = m_clock->NowSeconds();

    if (m_pBtnPause != nullptr)
        m_pBtnPause->SetWindowText(L"暂停扫描");
    m_running = 1;
    m_folderTicks.clear();
    if (m_pProgress != nullptr)
        m_pProgress->SetValue(0);
    m_pausedSeconds = 0;
    if (m_pBtnBack != nullptr)
        m_pBtnBack->SetVisible(FALSE, TRUE);

    if (m_mainWindowHandle) {
        if (HWND hwnd = m_mainWindowHandle())
            FlashWindow(hwnd, TRUE);
    }

    // The threads of an earlier scan have ended (the stop waited for them): join them
    // before their records are reused.
    m_scanThread.Join();
    m_collectorThread.Join();
    m_progressThread.Join();

    // The category map is loaded here, once, before the collector can read it.
    EnsureFileTypeMapLoaded();
    // Busy before the collector thread exists, so a stop at once still waits for it.
    g_bEntryCollectorBusy.store(1);
    g_bFoundCollectorBusy.store(1);

    const ScanWorkerEnv env{m_sink, m_clock};
    m_scanThread.Start(m_scanBody);
    m_collectorThread.Start([env] { ResultCollectorThreadProc(env); });
    m_progressThread.Start([env] { ProgressThreadProc(env); });
}

void CScanHandler::StopScanAndWait()
{
    run_control_stop(&scan_params);
    m_waiter([this] {
        return g_bEntryCollectorBusy.load() == 0 && g_bFoundCollectorBusy.load() == 0 && m_scanThread.Finished() &&
               m_collectorThread.Finished() && m_progressThread.Finished();
    });
    m_scanThread.Join();
    m_collectorThread.Join();
    m_progressThread.Join();
}
