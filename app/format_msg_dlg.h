#pragma once
// The preview window: one found file's picture (still or animated, as an image object
// in a read-only rich edit), the start of a text file, or a message when the type
// can't be previewed. Created once, hidden; the scan page shows it for each preview.
// Modeless: it never runs a modal loop, and closing only hides it.
#include <functional>
#include <string>

#include "app/preview_window.h"
#include "platform/kit/app.h" // the kit log that the element lookups report misses to
#include "platform/kit/controls.h"
#include "platform/kit/hostwnd.h"
#include "platform/kit/richedit.h"
#include "platform/kit/smiley_ctrl.h"

// "暂不支持此类型文件预览", "没有预览" and "正在读取文件…".
extern const SStringW g_strPreviewUnsupported;
extern const SStringW g_strPreviewNone;
extern const SStringW g_strPreviewReading;

// The bytes a text preview shows: at most the first 512, as text. A byte-order mark
// chooses UTF-8, UTF-16LE or UTF-16BE; otherwise UTF-8 when the bytes are UTF-8 (a
// character cut by the limit is left out), else the legacy code page CP936. 8-bit text
// ends at its first zero byte, UTF-16 at its first zero unit.
std::wstring PreviewText(const void *data, int size);

class CFormatMsgDlg : public SOUI::SHostDialog, public IPreviewWindow {
public:
    CFormatMsgDlg();
    ~CFormatMsgDlg() override;

    // Called by the creator right after Create (no modal run sends it): finds the
    // elements and makes the picture rich edit hold image objects, read-only.
    void OnInitDialog();
    // Titles the window with the name and the file's size and shows the content. data
    // is a malloc'ed buffer of length bytes, or null; the dialog owns it from the call on
    // and frees it before returning. The caller shows the window.
    void ShowPreview(const SStringW &name, int category, int64_t size, void *data, int length) override;
    void ShowReading(const SStringW &name, int64_t size) override;
    // Category 1 a picture, 2 a text, anything else the unsupported-type message;
    // frees data. A picture that does not decode, and a text whose first byte is zero,
    // show "没有预览".
    void ShowContent(int category, void *data, int size);
    void ShowMessagePage(const SStringW &message) override;
    HWND PreviewWindow() const override { return m_hWnd; }

    // The image object of the last picture shown (no reference added).
    SOUI::ISmileyCtrl *GetCurrentImage() const { return m_pSmiley; }

    // Called once the user has closed (hidden) the window: its close button, Escape or
    // the system's close. The scan page gives up a read for it then.
    std::function<void()> m_onClosed;

protected:
    BOOL HandleEvent(SOUI::EventArgs *evt) override;
    BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT &result, DWORD msgMapId) override;

private:
    void SetTitle(const SStringW &name, int64_t size);
    // Hides the window at the user's word.
    void CloseByUser();
    void ShowPicture(void *data, int size);
    void ShowText(const void *data, int size);

    SOUI::ISmileyCtrl *m_pSmiley = nullptr;
    SOUI::SRichEdit *m_pRichEdit = nullptr;
    SOUI::SStatic *m_pTitle = nullptr;
    SOUI::STabCtrl *m_pTab = nullptr;
    SOUI::SStatic *m_pMsgText = nullptr;
};
