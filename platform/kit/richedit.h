#pragma once
// SRichEdit ("richedit"): multi-line text with a selection and embedded pictures.
// The edit messages it answers: EM_SETREADONLY, EM_SETSEL, EM_GETSEL, EM_REPLACESEL,
// WM_GETTEXTLENGTH, EM_SETEVENTMASK/EM_GETEVENTMASK, WM_VSCROLL with SB_BOTTOM.
// A change of its content raises EVT_RE_NOTIFY with EN_UPDATE.
#include "platform/kit/swnd.h"

#include <QImage>

class QTextEdit;

namespace SOUI {

#define EM_GETSEL 0x00B0
#define EM_SETSEL 0x00B1
#define EM_REPLACESEL 0x00C2
#define EM_SETREADONLY 0x00CF
#define EM_GETEVENTMASK (WM_USER + 59)
#define EM_SETEVENTMASK (WM_USER + 69)
#define EN_UPDATE 0x0400
#define ENM_UPDATE 0x00000002
#define ENM_LINK 0x04000000

class SRichEdit : public SWindow {
    SOUI_CLASS_NAME(SRichEdit, SWindow, L"richedit")
public:
    SRichEdit();
    HRESULT SetAttribute(const SStringW &name, const SStringW &value, BOOL loading) override;
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT &result) override;

    SStringW GetWindowText(BOOL raw = FALSE) const override;
    void SetWindowText(LPCWSTR text) override;
    int GetWindowTextLength() const;
    // Character positions; -1 as end selects to the end.
    void SetSel(int start, int end);
    void GetSel(int *start, int *end) const;
    void ReplaceSel(LPCWSTR text, BOOL canUndo = TRUE);
    void SetReadOnly(BOOL readOnly);
    BOOL GetReadOnly() const;
    // Puts a picture in place of the selection (one character, U+FFFC, in the text).
    BOOL InsertImage(const QImage &image);
    QTextEdit *GetTextEdit() const { return m_edit; }

protected:
    void OnSize(UINT type, CSize size) override;
    void OnPaint(IRenderTarget *) override {}
    QTextEdit *m_edit;
    DWORD m_eventMask = 0;
    int m_imageSerial = 0;
};

} // namespace SOUI
