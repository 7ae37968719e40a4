#include "app/main_dlg.h"

#include "app/ansi_text.h"
#include "app/dlg_do_update.h"
#include "app/recovery_util.h"
#include "app/scan_messages.h"
#include "file_recovery/carve/scan_params.h"
#include "platform/kit/menu.h"
#include "platform/kit/winuser.h"
#include "services/app_info.h"
#include "services/service_settings.h"

#include <algorithm>
#include <cstring>

using namespace SOUI;

// The menu's items.
enum : int {
    MENU_TUTORIAL = 1,
    MENU_SUPPORT = 2,
};

// The preview window's place on a wide screen.
#define PREVIEW_X 850
#define PREVIEW_Y 210
#define PREVIEW_WIDTH 460
#define PREVIEW_HEIGHT 330

// A place moved into the work area. Where it is larger than the work area, fit cuts it
// to the work area's size; without fit the left and top edges win (caption and close
// button stay in reach).
static CRect InsideWorkArea(const CRect &place, const RECT &work, bool fit)
{
    int w = place.Width(), h = place.Height();
    if (fit) {
        w = std::min<int>(w, work.right - work.left);
        h = std::min<int>(h, work.bottom - work.top);
    }
    const int x = std::max<int>(work.left, std::min<int>(place.left, work.right - w));
    const int y = std::max<int>(work.top, std::min<int>(place.top, work.bottom - h));
    return CRect(x, y, x + w, y + h);
}

CRect PreviewPlace()
{
    CRect place(PREVIEW_X, PREVIEW_Y, PREVIEW_X + PREVIEW_WIDTH, PREVIEW_Y + PREVIEW_HEIGHT);
    RECT work{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0))
        return place;
    // Moved in, never shrunk: on a screen narrower than the place its close button
    // would be cut off.
    return InsideWorkArea(place, work, false);
}

void CMainDlg::PlaceOnScreen()
{
    CRect rc;
    RECT work{};
    if (!GetWindowRect(&rc) || !SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
        CenterWindow();
        return;
    }
    // Centred; on a smaller screen as large as the work area, so that the caption and
    // the pages' buttons at the right and bottom edges stay in reach (the pages follow
    // the window's size).
    const int x = work.left + (work.right - work.left - rc.Width()) / 2;
    const int y = work.top + (work.bottom - work.top - rc.Height()) / 2;
    const CRect place = InsideWorkArea(CRect(x, y, x + rc.Width(), y + rc.Height()), work, true);
    MoveWindow(place.left, place.top, place.Width(), place.Height(), TRUE);
}

bool OpenWebAddress(HWND owner, const SStringA &url, int show)
{
    const char *u = url.c_str();
    // An address from the settings reaches the desktop's opener: nothing but web pages.
    if (strncasecmp(u, "https://", 8) != 0 && strncasecmp(u, "http://", 7) != 0)
        return false;
    const std::wstring wide = AnsiToWide(url);
    ShellExecuteW(owner, L"open", wide.c_str(), nullptr, nullptr, show);
    return true;
}

CMainDlg::CMainDlg()
    : SHostWnd(L"LAYOUT:XML_MAINWND"), m_sink([this] { return GetHwnd(); }),
      m_scanHandler(&m_sink, &SystemClock(), DefaultStopWaiter(), [this] { return GetHwnd(); })
{
}

CMainDlg::~CMainDlg()
{
    // The scan's threads send to this window and read the preview's and the pages'
    // data: they end before any of it goes.
    if (m_scanHandler.ThreadsAlive())
        m_scanHandler.StopScanAndWait();
    m_scanHandler.m_pPreviewDlg = nullptr;
    if (m_pPreviewDlg)
        m_pPreviewDlg->DestroyWindow();
    m_pPreviewDlg.reset();
    DestroyWindow();
}

BOOL CMainDlg::HandleEvent(EventArgs *evt)
{
    if (evt->GetID() == EVT_CMD) {
        const SStringW &name = evt->nameFrom;
        if (name == L"btn_close") {
            OnClose();
            return TRUE;
        }
        if (name == L"btn_min" || name == L"btn_max" || name == L"btn_restore") {
            const WPARAM cmd = name == L"btn_min" ? SC_MINIMIZE : name == L"btn_max" ? SC_MAXIMIZE : SC_RESTORE;
            SendMessage(WM_SYSCOMMAND, cmd);
            return TRUE;
        }
        if (name == L"btn_kfqq") {
            OpenWebAddress(m_hWnd, GetSupportUrl(), SW_SHOW);
            return TRUE;
        }
        if (name == L"btn_website") {
            OpenWebAddress(m_hWnd, GetWebsiteUrl(), SW_SHOWNORMAL);
            return TRUE;
        }
        if (name == L"btn_menu") {
            ShowMenu();
            return TRUE;
        }
        if (name == L"btn_ad") {
            OpenWebAddress(m_hWnd, GetAdUrl(), SW_SHOWNORMAL);
            return TRUE;
        }
    }
    if (m_diskHandler.HandleEvent(evt))
        return TRUE;
    if (m_modeHandler.HandleEvent(evt))
        return TRUE;
    return m_scanHandler.HandleEvent(evt);
}

void CMainDlg::ShowMenu()
{
    SMenu menu;
    menu.LoadMenu(L"SMENU:menu");
    menu.AppendMenu(MF_STRING, MENU_TUTORIAL, L"使用教程");
    menu.AppendMenu(MF_STRING, MENU_SUPPORT, L"在线客服");
    POINT pt{};
    GetCursorPos(&pt);
    menu.TrackPopupMenu(TPM_LEFTALIGN, pt.x, pt.y, m_hWnd);
}

BOOL CMainDlg::ProcessWindowMessage(HWND, UINT msg, WPARAM wp, LPARAM, LRESULT &result, DWORD)
{
    switch (msg) {
    case WM_INITDIALOG:
        result = OnInitDialog();
        return TRUE;
    case WM_CLOSE:
        OnClose();
        result = 0;
        return TRUE;
    case WM_SIZE:
        if (m_bInited) {
            SWindow *max = FindChildByName(L"btn_max");
            SWindow *restore = FindChildByName(L"btn_restore");
            if (wp == SIZE_MAXIMIZED || wp == SIZE_RESTORED) {
                const BOOL maximised = wp == SIZE_MAXIMIZED;
                if (restore != nullptr)
                    restore->SetVisible(maximised, TRUE);
                if (max != nullptr)
                    max->SetVisible(!maximised, TRUE);
            }
        }
        return FALSE; // the kit lays the window out
    case WM_COMMAND:
        if (HIWORD(wp) != 0)
            return FALSE;
        if (LOWORD(wp) == MENU_TUTORIAL)
            OpenWebAddress(m_hWnd, GetTutorialUrl(), SW_SHOWNORMAL);
        else if (LOWORD(wp) == MENU_SUPPORT)
            OpenWebAddress(m_hWnd, GetSupportUrl(), SW_SHOW);
        else
            return FALSE;
        result = 0;
        return TRUE;
    case WM_SCAN_START:
        m_scanHandler.StartScan();
        break;
    case WM_SCAN_LISTING_READY:
        m_scanHandler.OnListingReady();
        break;
    case WM_SCAN_FOUND_BATCH:
        m_scanHandler.OnFoundBatch(reinterpret_cast<FoundBatch *>(wp));
        break;
    case WM_SCAN_PROGRESS:
        m_scanHandler.OnScanProgress();
        break;
    default:
        return FALSE;
    }
    if (m_pRoot != nullptr)
        m_pRoot->Invalidate();
    result = 0;
    return TRUE;
}

LRESULT CMainDlg::OnInitDialog()
{
    if (SWindow *version = FindChildByName(L"stc_version"))
        version->SetWindowText(g_appInfo.displayVersion.c_str());
    if (SWindow *title = FindChildByName(L"win_title"))
        title->SetWindowText(g_appInfo.editionName.c_str());
    if (!g_appInfo.showAd)
        if (SWindow *ad = FindChildByName(L"btn_ad"))
            ad->SetVisible(FALSE, TRUE);
    m_bInited = 1;

    m_diskHandler.m_pRoot = m_pRoot;
    m_diskHandler.m_pPageRoot = FindChildByName(L"page_disk");
    if (m_diskHandler.m_pPageRoot != nullptr)
        m_diskHandler.m_pList = m_diskHandler.m_pPageRoot->FindChildByName2<SFileList>(L"lc_disk");
    if (m_diskHandler.m_pList != nullptr) {
        ResetRecoveryState();
        RebuildDiskList();
        m_diskHandler.FillDiskList();
    }

    m_modeHandler.m_pRoot = m_pRoot;
    m_modeHandler.m_pPageRoot = FindChildByName(L"page_chmod");

    // The scan page: its tree emptied, the back button hidden, the bar and texts bound.
    m_scanHandler.BindPage(m_pRoot);

    m_pPreviewDlg = std::make_unique<CFormatMsgDlg>();
    if (m_pPreviewDlg->Create(nullptr) != nullptr) {
        const CRect place = PreviewPlace();
        m_pPreviewDlg->MoveWindow(place.left, place.top, place.Width(), place.Height(), TRUE);
        m_pPreviewDlg->ShowWindow(SW_HIDE);
        m_pPreviewDlg->OnInitDialog();
        m_scanHandler.m_pPreviewDlg = m_pPreviewDlg.get();
        // Closing the preview gives up its read.
        m_pPreviewDlg->m_onClosed = [this] { m_scanHandler.AbandonPreview(); };
    }
    return 0;
}

void CMainDlg::OnClose()
{
    // While the export dialog runs this window takes no input; a close that reaches it
    // all the same (from the system) leaves both as they are: the dialog comes forward.
    if (m_scanHandler.Exporting()) {
        if (SHostDialog *dialog = SHostDialog::GetActiveModal())
            SetForegroundWindow(dialog->GetHwnd());
        return;
    }
    if (m_scanHandler.m_scanStarted == 1) {
        CDoUpdateDlg prompt(L"", L"当前正在恢复丢失的数据！", L"确定退出软件吗？", L"", L"确定", L"取消", L"提示");
        if (prompt.DoModal(m_hWnd) != IDOK)
            return;
    }
    // Nothing of the program stays on the screen: the preview goes with the window. A
    // scan's threads are told to end now; the window object waits for them, serving the
    // windows, before anything they use goes.
    m_scanHandler.AbandonPreview();
    if (m_pPreviewDlg)
        m_pPreviewDlg->ShowWindow(SW_HIDE);
    if (m_scanHandler.ThreadsAlive())
        run_control_stop(&scan_params);
    DestroyWindow();
}

void CMainDlg::OnCheckUpdate()
{
    if (!g_appInfo.updateAvailable) {
        MessageBoxW(m_hWnd, L"已经是最新版本！", L"提示", MB_OK | MB_ICONINFORMATION);
        return;
    }
    CDoUpdateDlg offer(L"发现新版本，是否立即升级到最新版本?", L"1、修复预览偶尔导致程序崩溃的问题；",
                       L"2、增加深度扫描恢复的文件类型；", L"3、修复其他累积的bug。", L"下载更新", L"取消", L"更新");
    if (offer.DoModal() != IDOK)
        return;
    SStringA params;
    params.Format("%s %s", g_appInfo.version.c_str(), g_appInfo.productCode.c_str());
    const std::wstring wide = AnsiToWide(params);
    ShellExecuteW(nullptr, L"open", L"AutoUpdate.exe", wide.c_str(), nullptr, SW_SHOW);
    DestroyWindow();
}
