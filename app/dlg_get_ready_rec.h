#pragma once
// CGetReadyRec: asks for the destination folder of an export and refuses a folder
// whose writes could reach the volume under recovery. Ends with 1 and the folder, 2
// when the field was empty at OK, or 8 (close or cancel button).
#include <functional>

#include "platform/kit/controls.h"
#include "platform/kit/hostwnd.h"

class CGetReadyRec : public SOUI::SHostDialog {
public:
    // folder: the folder offered when the dialog opens; source: the device path of the
    // volume under recovery ("\\.\C:").
    CGetReadyRec(const SStringW &folder, const SStringW &source);

    // The chosen folder after the dialog ended with 1.
    const SStringW &GetFolder() const { return m_strFolder; }

    // Whether writing under a folder could change the volume: 1 yes, 0 no, -1 can't
    // tell (refused as yes). volume_shares_device unless a test answers.
    std::function<int(const char *volume, const char *folder)> m_sharesDevice;

protected:
    BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT &result, DWORD msgMapId) override;
    BOOL HandleEvent(SOUI::EventArgs *evt) override;

private:
    void OnBrowse();
    void OnOK();

    SStringW m_strFolder;
    SStringW m_strSource;
    SOUI::SEdit *m_pEdit = nullptr;
};
