#pragma once
// The application's one top-level window: the three wizard pages in "tab_main"
// (volume, mode, scan), a caption with the window buttons and the menu, a bottom bar
// with links. It routes its elements' events to the page handlers, the workers'
// messages to the scan page, owns the hidden preview window and asks before closing
// while a scan is under way. While the export dialog runs (modal to this window), it
// takes no input, and a close from the system changes nothing.
#include "app/disk_page.h"
#include "app/format_msg_dlg.h"
#include "app/mode_page.h"
#include "app/scan_handler.h"
#include "app/worker_env.h"
#include "platform/kit/hostwnd.h"

#include <memory>

class CMainDlg : public SOUI::SHostWnd {
public:
    CMainDlg();
    // Stops a running scan and waits for its threads before anything they use goes.
    ~CMainDlg() override;

    BOOL HandleEvent(SOUI::EventArgs *evt) override;
    BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT &result,
                              DWORD msgMapId = 0) override;

    // WM_INITDIALOG: binds the pages, lists the volumes, makes the preview window.
    LRESULT OnInitDialog();
    // The close button and WM_CLOSE: at once before a scan, else after a confirmation;
    // nothing while the export dialog runs.
    void OnClose();
    // The update prompt of the main window; no road calls it (start-up offers updates).
    void OnCheckUpdate();
    // Start-up's place for the window: centred in the screen's work area, and cut to
    // the work area where the screen is smaller than the window.
    void PlaceOnScreen();

    int m_bInited = 0;
    CDiskSelHandler m_diskHandler;
    CModeSelHandler m_modeHandler;
    WindowMessageSink m_sink;
    CScanHandler m_scanHandler;
    std::unique_ptr<CFormatMsgDlg> m_pPreviewDlg;

private:
    void ShowMenu();
};

// Where the preview window goes: 460 x 330 at (850, 210), moved into the screen's work
// area where that place does not fit in it.
SOUI::CRect PreviewPlace();

// Opens a web address with ShellExecuteW("open"). Only http and https addresses are
// opened; an empty or other address does nothing. True when one was opened.
bool OpenWebAddress(HWND owner, const SStringA &url, int show);
