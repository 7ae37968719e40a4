#pragma once
// SRichEdit ("richedit"): multi-line text with a selection and embedded pictures.
// The edit messages it answers: EM_SETREADONLY, EM_SETSEL, EM_GETSEL, EM_REPLACESEL,
// WM_GETTEXTLENGTH, EM_SETEVENTMASK/EM_GETEVENTMASK, WM_VSCROLL with SB_BOTTOM,
// EM_GETOLEINTERFACE (its IRichEditOle, with a reference, at lParam) and
// EM_SETOLECALLBACK (an IRichEditOleCallback at lParam, which it keeps a reference to;
// answers TRUE). A change of its content raises EVT_RE_NOTIFY with EN_UPDATE; objects
// whose character went with the change have been released by then.
#include "platform/kit/swnd.h"

#include <QImage>
#include <memory>

class QTextEdit;

namespace SOUI {

class RichEditObjects;

#define EM_GETSEL 0x00B0
#define EM_SETSEL 0x00B1
#define EM_REPLACESEL 0x00C2
#define EM_SETREADONLY 0x00CF
#define EM_GETEVENTMASK (WM_USER + 59)
#define EM_SETEVENTMASK (WM_USER + 69)
#define EM_GETOLEINTERFACE (WM_USER + 60)
#define EM_SETOLECALLBACK (WM_USER + 70)
#define EN_UPDATE 0x0400
#define ENM_UPDATE 0x00000002
#define ENM_LINK 0x04000000

class SRichEdit : public SWindow {
    SOUI_CLASS_NAME(SRichEdit, SWindow, L"richedit")
public:
    SRichEdit();
    ~SRichEdit() override;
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
    // Invalidates a rectangle (host window client coordinates) of the element and of
    // the content drawn over it.
    void InvalidateRect(LPCRECT rc);

protected:
    void OnSize(UINT type, CSize size) override;
    void OnPaint(IRenderTarget *) override {}
    // Embedded objects are released here, before the element tree goes.
    void OnDestroy() override;
    QTextEdit *m_edit;
    std::unique_ptr<RichEditObjects> m_objects;
    DWORD m_eventMask = 0;
    int m_imageSerial = 0;
};

} // namespace SOUI
