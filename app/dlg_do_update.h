#pragma once
// CDoUpdateDlg: the two-button prompt with seven caller-supplied texts; the title is
// both its caption's and its window's. Start-up offers an update with it; the main
// window and the scan page confirm with it.
// Ends with 1 (OK button), 2 (cancel button) or 8 (close button).
#include "platform/kit/hostwnd.h"

class CDoUpdateDlg : public SOUI::SHostDialog {
public:
    CDoUpdateDlg(const SStringW &message, const SStringW &line1, const SStringW &line2, const SStringW &line3,
                 const SStringW &okText, const SStringW &cancelText, const SStringW &title);

protected:
    BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT &result, DWORD msgMapId) override;
    BOOL HandleEvent(SOUI::EventArgs *evt) override;

private:
    SStringW m_strTitle;
    SStringW m_strMessage;
    SStringW m_strLine1, m_strLine2, m_strLine3;
    SStringW m_strOk;
    SStringW m_strCancel;
};
