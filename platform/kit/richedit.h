#pragma once
// SRichEdit ("richedit"): multi-line text with a selection and embedded pictures.
// The edit messages it answers: EM_SETREADONLY, EM_SETSEL, EM_GETSEL, EM_REPLACESEL,
// WM_GETTEXTLENGTH, EM_SETEVENTMASK/EM_GETEVENTMASK, WM_VSCROLL with SB_BOTTOM,
// EM_GETOLEINTERFACE (its IRichEditOle, with a reference, at lParam),
// EM_SETOLECALLBACK (an IRichEditOleCallback at lParam, which it keeps a reference to;
// answers TRUE), EM_GETCHARFORMAT/EM_SETCHARFORMAT (CHARFORMAT2W) and EM_GETTEXTRANGE.
// A change of its content raises EVT_RE_NOTIFY with EN_UPDATE; objects whose character
// went with the change have been released by then. With ENM_LINK in its event mask, a
// left-button press or release over link text raises EVT_RE_NOTIFY with EN_LINK (pv:
// an ENLINK). Return pressed in it reaches the element as WM_KEYDOWN before the line
// break goes in.
#include "platform/kit/richole.h"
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
#define EM_GETCHARFORMAT (WM_USER + 58)
#define EM_SETCHARFORMAT (WM_USER + 68)
#define EM_GETTEXTRANGE (WM_USER + 75)
#define EN_UPDATE 0x0400
#define EN_LINK 0x070b
#define ENM_UPDATE 0x00000002
#define ENM_LINK 0x04000000

// Character formats: which fields count (dwMask) and the effects (dwEffects).
#define CFM_BOLD 0x00000001
#define CFM_ITALIC 0x00000002
#define CFM_UNDERLINE 0x00000004
#define CFM_STRIKEOUT 0x00000008
#define CFM_PROTECTED 0x00000010
#define CFM_LINK 0x00000020
#define CFM_CHARSET 0x08000000
#define CFM_OFFSET 0x10000000
#define CFM_FACE 0x20000000
#define CFM_COLOR 0x40000000
#define CFM_SIZE 0x80000000
#define CFM_ALL (CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_PROTECTED | CFM_LINK | CFM_CHARSET | \
                 CFM_OFFSET | CFM_FACE | CFM_COLOR | CFM_SIZE)
#define CFE_BOLD 0x00000001
#define CFE_ITALIC 0x00000002
#define CFE_UNDERLINE 0x00000004
#define CFE_STRIKEOUT 0x00000008
#define CFE_LINK 0x00000020
#define CFE_AUTOCOLOR 0x40000000
// EM_GETCHARFORMAT/EM_SETCHARFORMAT scope (wParam).
#define SCF_DEFAULT 0x0000
#define SCF_SELECTION 0x0001
#define SCF_ALL 0x0004
#define LF_FACESIZE 32

struct CHARFORMAT2W {
    UINT cbSize;
    DWORD dwMask;
    DWORD dwEffects;
    LONG yHeight; // twips
    LONG yOffset;
    COLORREF crTextColor; // 0x00bbggrr
    BYTE bCharSet;
    BYTE bPitchAndFamily;
    WCHAR szFaceName[LF_FACESIZE];
    WORD wWeight;
    short sSpacing;
    COLORREF crBackColor;
    DWORD lcid;
    DWORD dwReserved;
    short sStyle;
    WORD wKerning;
    BYTE bUnderlineType;
    BYTE bAnimation;
    BYTE bRevAuthor;
    BYTE bReserved1;
};

// EM_GETTEXTRANGE: characters cpMin up to cpMax (-1: the end) into lpstrText, which
// holds them and a terminating null; answers the number copied.
struct TEXTRANGEW {
    CHARRANGE chrg;
    LPWSTR lpstrText;
};

// EN_LINK: the mouse message over a link and the link's characters.
struct ENLINK {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    CHARRANGE chrg;
};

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
    // SCF_SELECTION: the selection's format (a field that differs across it is left
    // out of the mask), or for an empty selection what typing would insert; otherwise
    // the control's default. The fields CFM_ALL names, less protected, offset and
    // character set.
    void GetCharFormat(DWORD scope, CHARFORMAT2W *cf) const;
    // Applies the fields dwMask names: to the selection (an empty one: to what typing
    // inserts there), to all text (SCF_ALL) or as the default (SCF_DEFAULT).
    BOOL SetCharFormat(DWORD scope, const CHARFORMAT2W *cf);
    // Characters [start, end) (end -1: the end) as kit text.
    SStringW GetTextRange(int start, int end) const;
    // Invalidates a rectangle (host window client coordinates) of the element and of
    // the content drawn over it.
    void InvalidateRect(LPCRECT rc);

protected:
    void OnSize(UINT type, CSize size) override;
    void OnPaint(IRenderTarget *) override {}
    // Embedded objects are released here, before the element tree goes.
    void OnDestroy() override;
    friend class RichEditInput;
    // A left-button message over link text: EN_LINK to the subscribers.
    void NotifyLink(UINT msg, int qtPos, const QPoint &viewportPos);
    QTextEdit *m_edit;
    std::unique_ptr<RichEditObjects> m_objects;
    DWORD m_eventMask = 0;
    QObject *m_input = nullptr; // the key and link filter on the text edit
    int m_imageSerial = 0;
};

} // namespace SOUI
