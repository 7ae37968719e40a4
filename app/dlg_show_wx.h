#pragma once
// CShowWxDlg: the customer-service dialog with its QR code. No road of the program
// opens it. Ends with 8, 1 or 2 from the close, OK and cancel commands.
#include "platform/kit/hostwnd.h"

class CShowWxDlg : public SOUI::SHostDialog {
public:
    CShowWxDlg();

protected:
    BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT &result, DWORD msgMapId) override;
    BOOL HandleEvent(SOUI::EventArgs *evt) override;
};
