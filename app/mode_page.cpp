/*
 * The radio buttons set scan_params.recovery_mode, back shows the volume page, and next shows the
 * scan page before sending WM_SCAN_START, whose handling finishes before SendMessageW returns.
 */
#include "app/mode_page.h"

#include "app/recovery_util.h"
#include "app/scan_messages.h"
#include "platform/kit/controls.h"
#include "platform/kit/winuser.h"

using namespace SOUI;

static void show_page(SWindow *root, int page)
{
    if (root != nullptr)
        if (auto *tab = root->FindChildByName2<STabCtrl>(L"tab_main"))
            tab->SetCurSel(page);
}

BOOL CModeSelHandler::HandleEvent(EventArgs *evt)
{
    SWindow *sender = evt->Sender();
    // Only commands from elements inside this page are taken; anything else returns FALSE so the
    // main window tries the scan handler next.
    if (m_pPageRoot == nullptr || sender == nullptr || evt->GetID() != EVT_CMD || !sender->IsDescendant(m_pPageRoot))
        return FALSE;
    if (evt->nameFrom == L"btn_mode_next") {
        show_page(m_pRoot, 2);
        ::SendMessageW(m_pPageRoot->GetHostHwnd(), WM_SCAN_START, 0, 0);
    } else if (evt->nameFrom == L"btn_mode_preview") {
        show_page(m_pRoot, 0);
    } else if (evt->idFrom == ID_RADIO_UNDELETE) {
        scan_params.recovery_mode = 1;
    } else if (evt->idFrom == ID_RADIO_DEEP) {
        scan_params.recovery_mode = 3;
    } else {
        return FALSE;
    }
    return TRUE;
}
