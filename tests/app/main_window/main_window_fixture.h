#pragma once
// The main window as start-up makes it, offscreen: the program's classes, named ids
// and resources, a scripted shell for boxes, the browser and opened addresses, the
// kit's log caught, and the volumes a test maps as drive letters.
#include "support/kit_input.h"
#include "support/modal_driver.h"

#include "app/main_dlg.h"
#include "platform/kit/app.h"
#include "platform/kit/shell.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mainwnd {

using namespace SOUI;

SOUI::SApplication *main_app();

using kit_input::pump_until;
std::string utf8(const SStringW &text);
// A click in the middle of a visible element.
void press(SOUI::SWindow *w);
// A point on the label of a row's first cell, and a click there.
SOUI::CPoint label_point(SOUI::SFileList *list, int row);
void click_row(SOUI::SFileList *list, int row);
// With RECOVERY_SCREENS_DIR set (scripts/wizard-screenshot.sh), a picture of the
// window as <dir>/<name>.png; nothing otherwise.
void snap(SOUI::SNativeWnd &window, const char *name);
// Rows as "<cell 0>|<cell 1>|<cell 2>" lines.
std::string rows_dump(SOUI::SFileList *list);

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A created, initialised and shown main window over the volumes of `map`
    // (RECOVERY_VOLUMES).
    CMainDlg &open(const std::string &map);
    SOUI::SWindow *find(const wchar_t *name) { return dlg->FindChildByName(name); }
    SOUI::STabCtrl *tab() { return dlg->FindChildByName2<SOUI::STabCtrl>(L"tab_main"); }
    SOUI::SFileList *disks() { return dlg->m_diskHandler.m_pList; }

    SOUI::ScriptedShell shell;
    SOUI::IShellServices *oldShell = nullptr;
    std::vector<SStringW> kitLog;
    SOUI::KitLogSink oldSink;
    std::unique_ptr<CMainDlg> dlg;
};

} // namespace mainwnd
