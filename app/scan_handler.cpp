// The scan page's binding and event routing, and the start and stop of a scan.
#include "app/scan_handler.h"

#include "app/file_type.h"
#include "app/recovery_util.h"
#include "file_recovery/carve/scan_params.h"

#include <cstdlib>

using namespace SOUI;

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

void CScanHandler::BindPage(SWindow *root)
{
    m_pRoot = root;
    m_pPage = root != nullptr ? root->FindChildByName(L"page_scan") : nullptr;
    m_pTab = root != nullptr ? root->FindChildByName2<STabCtrl>(L"tab_main") : nullptr;
    if (m_pPage == nullptr)
        return;
    m_pFileList = m_pPage->FindChildByName2<SFileList>(L"lc_file");
    m_pTree = m_pPage->FindChildByName2<STreeCtrl>(L"dirtree");
    if (m_pTree != nullptr)
        m_pTree->RemoveAllItems();
    m_pProgress = m_pPage->FindChildByName2<SProgress>(L"prog_scan");
    m_pBtnPause = m_pPage->FindChildByName(L"btn_scan_pause");
    m_pGuideText = m_pPage->FindChildByName(L"rec_guide_text");
    m_pProText = m_pPage->FindChildByName(L"rec_pro_text");
    m_pBtnBack = m_pPage->FindChildByName(L"btn_scan_preview");
    if (m_pBtnBack != nullptr)
        m_pBtnBack->SetVisible(FALSE, TRUE);
}

HWND CScanHandler::PageHwnd() const
{
    return m_pPage != nullptr ? m_pPage->GetHostHwnd() : nullptr;
}

BOOL CScanHandler::HandleEvent(EventArgs *evt)
{
    SWindow *sender = evt->Sender();
    if (m_pPage == nullptr || sender == nullptr || !sender->IsDescendant(m_pPage))
        return FALSE;
    switch (evt->GetID()) {
    case EVT_CMD:
        if (evt->nameFrom == L"btn_scan_rec")
            OnBtnRecover();
        else if (evt->nameFrom == L"btn_scan_preview")
            OnBtnBack();
        else if (evt->nameFrom == L"btn_scan_pause")
            OnBtnPause();
        else
            return FALSE;
        return TRUE;
    case EVT_FL_CLICK:
        if (sender != m_pFileList)
            return FALSE;
        OnFileListClick(static_cast<EventFLClick *>(evt)->iItem);
        return TRUE;
    case EVT_FL_DBCLICK:
        if (sender != m_pFileList)
            return FALSE;
        OnFileListDbClick(static_cast<EventFLDBClick *>(evt)->iItem);
        return TRUE;
    case EVT_TC_SELCHANGED:
        if (sender != m_pTree)
            return FALSE;
        // Another folder chosen: the preview's read of a row of the last one is given up.
        AbandonPreview();
        ShowFolder();
        return TRUE;
    case EVT_TC_CHECKSTATE:
        if (sender != m_pTree)
            return FALSE;
        // The item whose box changed, which need not be the selected one.
        OnTreeCheckChanged(static_cast<EventTCCheckState *>(evt)->hItem);
        return TRUE;
    default:
        return FALSE;
    }
}

bool CScanHandler::ThreadsAlive() const
{
    return m_scanThread.Joinable() || m_collectorThread.Joinable() || m_progressThread.Joinable() ||
           !m_preview.AllEnded();
}

void CScanHandler::AbandonPreview()
{
    if (!m_preview.Reading())
        return;
    m_preview.Abandon();
    m_previewRow = -1;
    // The window said the file was being read: that file is given up.
    if (m_pPreviewDlg != nullptr)
        if (HWND hwnd = m_pPreviewDlg->PreviewWindow())
            ShowWindow(hwnd, SW_HIDE);
}

void CScanHandler::StartScan()
{
    m_scanStarted = 1;
    m_tickedTotal = 0;
    m_folderRows = 0;
    m_exportRoot.Empty();
    m_filesFound = 0;
    m_doneElapsedText.clear();
    g_nScanTotalBytes = 0;
    // A value the last scan's ticker left is not this scan's.
    g_nScanProgress.store(0);

    g_nFakeProgressCap = rand() % 10 + 30;
    g_tScanStart = m_clock->NowSeconds();

    if (m_pBtnPause != nullptr)
        m_pBtnPause->SetWindowText(L"暂停扫描");
    m_running = 1;
    m_shownTicks.clear();
    m_lastClickRow = -1;
    m_lastClickChanged = false;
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
    // Only a scan of this page's is stopped (a preview's read alone is given up).
    if (m_scanThread.Joinable() || m_collectorThread.Joinable() || m_progressThread.Joinable())
        run_control_stop(&scan_params);
    AbandonPreview();
    // The window is served meanwhile (a read held by a slow disk included).
    m_waiter([this] {
        return g_bEntryCollectorBusy.load() == 0 && g_bFoundCollectorBusy.load() == 0 && m_scanThread.Finished() &&
               m_collectorThread.Finished() && m_progressThread.Finished() && m_preview.AllEnded();
    });
    m_scanThread.Join();
    m_collectorThread.Join();
    m_progressThread.Join();
    m_preview.JoinEnded();
}
