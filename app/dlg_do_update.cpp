/*
 * Fills a prompt with seven texts when the dialog initialises and ends it with the id of the
 * button that was used. Each text goes to its named element only when the layout has that element,
 * so a layout can leave some of them out.
 */
#include "app/dlg_do_update.h"

using namespace SOUI;

CDoUpdateDlg::CDoUpdateDlg(const SStringW &message, const SStringW &line1, const SStringW &line2,
                           const SStringW &line3, const SStringW &okText, const SStringW &cancelText,
                           const SStringW &title)
    : SHostDialog(L"LAYOUT:XML_DOUPDATE"), m_strTitle(title), m_strMessage(message), m_strLine1(line1),
      m_strLine2(line2), m_strLine3(line3), m_strOk(okText), m_strCancel(cancelText)
{
}

BOOL CDoUpdateDlg::ProcessWindowMessage(HWND, UINT msg, WPARAM, LPARAM, LRESULT &result, DWORD)
{
    if (msg != WM_INITDIALOG)
        return FALSE;
    // Pairs each element name with the address of its member; the addresses are read only during
    // this call.
    const std::pair<const wchar_t *, const SStringW *> texts[] = {
        {L"title_name", &m_strTitle}, {L"pro_text", &m_strMessage},  {L"flush_str1", &m_strLine1},
        {L"flush_str2", &m_strLine2}, {L"flush_str3", &m_strLine3}, {L"btn_dir_ok", &m_strOk},
        {L"btn_dir_cancel", &m_strCancel},
    };
    for (const auto &[name, text] : texts)
        if (SWindow *w = FindChildByName(name))
            w->SetWindowText(text->c_str());
    // The window's own title (task bar, window list) reads as its caption does.
    SetWindowText(m_strTitle.c_str());
    result = 0;
    return TRUE;
}

BOOL CDoUpdateDlg::HandleEvent(EventArgs *evt)
{
    if (evt->GetID() != EVT_CMD)
        return FALSE;
    if (evt->idFrom == IDCLOSE || evt->idFrom == IDOK) {
        // The button's own id becomes the dialog's result, so OK and close end with different
        // values.
        EndDialog(evt->idFrom);
        return TRUE;
    }
    return FALSE; // cancel: the kit's dialog handling ends with 2
}
