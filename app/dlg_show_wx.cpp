/*
 * Builds the dialog from the XML_DOSHOWWX layout, answers WM_INITDIALOG with result 0, and ends
 * the dialog with the id of a close, OK or cancel command.
 */
#include "app/dlg_show_wx.h"

using namespace SOUI;

CShowWxDlg::CShowWxDlg() : SHostDialog(L"LAYOUT:XML_DOSHOWWX")
{
}

BOOL CShowWxDlg::ProcessWindowMessage(HWND, UINT msg, WPARAM, LPARAM, LRESULT &result, DWORD)
{
    if (msg != WM_INITDIALOG)
        return FALSE;
    result = 0;
    return TRUE;
}

BOOL CShowWxDlg::HandleEvent(EventArgs *evt)
{
    if (evt->GetID() == EVT_CMD && (evt->idFrom == IDCLOSE || evt->idFrom == IDOK || evt->idFrom == IDCANCEL)) {
        EndDialog(evt->idFrom);
        return TRUE;
    }
    return FALSE;
}
