#pragma once
// The kit's plain controls: text, buttons (plain, image, check, radio), link,
// pictures, caption, progress bar, tab control with its pages, and the one-line edit.
#include "platform/kit/swnd.h"

#include <QImage>

class QLineEdit;

namespace SOUI {

class SStatic : public SWindow {
    SOUI_CLASS_NAME(SStatic, SWindow, L"text")
};

// Raises EVT_CMD when clicked (or Space/Return while focused).
class SButton : public SWindow {
    SOUI_CLASS_NAME(SButton, SWindow, L"button")
public:
    SButton();
    BOOL NeedRedrawWhenStateChange() override { return TRUE; }

protected:
    void OnEraseBkgnd(IRenderTarget *rt) override;
    void OnClick() override;
    BOOL OnKeyDown(UINT vkey, UINT repeat, UINT flags) override;
};

// A button drawn by its skin's four states (normal, hover, pushed, disabled).
class SImageButton : public SButton {
    SOUI_CLASS_NAME(SImageButton, SButton, L"imgbtn")
public:
    SImageButton();
};

// A box with a tick and a label; a click flips the tick, then raises EVT_CMD.
class SCheckBox : public SButton {
    SOUI_CLASS_NAME(SCheckBox, SButton, L"check")
public:
    SCheckBox();
    HRESULT SetAttribute(const SStringW &name, const SStringW &value, BOOL loading) override;
    CSize GetDesiredSize(int wid, int hei) override;

protected:
    void OnEraseBkgnd(IRenderTarget *rt) override;
    void OnPaint(IRenderTarget *rt) override;
    void OnClick() override;
    void GetTextRect(LPRECT rc) const override;
    CRect BoxRect() const;
    ISkinObj *m_pCheckSkin = nullptr;
};

// One of the radio buttons that share a parent: a click checks it and clears the
// others, then raises EVT_CMD.
class SRadioBox : public SCheckBox {
    SOUI_CLASS_NAME(SRadioBox, SCheckBox, L"radio")
public:
    void SetCheck(BOOL check) override;

protected:
    void OnPaint(IRenderTarget *rt) override;
    void OnClick() override;
};

// Text that raises EVT_CMD when clicked and opens its "href", when it has one.
class SLink : public SWindow {
    SOUI_CLASS_NAME(SLink, SWindow, L"link")
public:
    SLink();
    HRESULT SetAttribute(const SStringW &name, const SStringW &value, BOOL loading) override;
    BOOL NeedRedrawWhenStateChange() override { return TRUE; }

protected:
    void OnPaint(IRenderTarget *rt) override;
    void OnClick() override;
    SStringW m_strHref;
};

// A picture: its skin, or an image resource ("src").
class SImageWnd : public SWindow {
    SOUI_CLASS_NAME(SImageWnd, SWindow, L"img")
public:
    HRESULT SetAttribute(const SStringW &name, const SStringW &value, BOOL loading) override;
    CSize GetDesiredSize(int wid, int hei) override;
    void SetImage(const QImage &image);

protected:
    void OnPaint(IRenderTarget *rt) override;
    QImage m_image;
};

// An icon resource at a size ("src" = "ICON_LOGO:24").
class SIconWnd : public SImageWnd {
    SOUI_CLASS_NAME(SIconWnd, SImageWnd, L"icon")
public:
    HRESULT SetAttribute(const SStringW &name, const SStringW &value, BOOL loading) override;
};

// The caption of a window without a system frame: dragging it moves the window,
// a double click maximises or restores a resizable one.
class SCaption : public SWindow {
    SOUI_CLASS_NAME(SCaption, SWindow, L"caption")

protected:
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnLButtonDbClick(UINT flags, CPoint pt) override;
};

class SProgress : public SWindow {
    SOUI_CLASS_NAME(SProgress, SWindow, L"progress")
public:
    HRESULT SetAttribute(const SStringW &name, const SStringW &value, BOOL loading) override;
    // The value is kept within the range.
    BOOL SetValue(int value);
    int GetValue() const { return m_nValue; }
    void SetRange(int min, int max);
    void GetRange(int *min, int *max) const;
    BOOL IsShowPercent() const { return m_bShowPercent; }

protected:
    void OnEraseBkgnd(IRenderTarget *rt) override;
    void OnPaint(IRenderTarget *rt) override;
    int m_nMin = 0, m_nMax = 100, m_nValue = 0;
    BOOL m_bShowPercent = FALSE;
    BOOL m_bVertical = FALSE;
    ISkinObj *m_pBkSkin = nullptr;
    ISkinObj *m_pPosSkin = nullptr;
};

class STabPage : public SWindow {
    SOUI_CLASS_NAME(STabPage, SWindow, L"page")
public:
    HRESULT SetAttribute(const SStringW &name, const SStringW &value, BOOL loading) override;
    const SStringW &GetTitle() const { return m_strTitle; }

protected:
    SStringW m_strTitle;
};

// Pages of which one shows at a time, below a row of tab titles ("tabHeight" 0
// hides the row).
class STabCtrl : public SWindow {
    SOUI_CLASS_NAME(STabCtrl, SWindow, L"tabctrl")
public:
    HRESULT SetAttribute(const SStringW &name, const SStringW &value, BOOL loading) override;
    BOOL CreateChildren(pugi::xml_node node) override;
    CRect GetChildrenLayoutRect() const override;

    int GetCurSel() const { return m_nCurSel; }
    // Shows page index and raises EVT_TAB_SELCHANGED; false for a page that does not exist.
    BOOL SetCurSel(int index);
    BOOL SetCurSel(LPCWSTR nameOrTitle, BOOL byTitle = FALSE);
    int GetItemCount() const;
    STabPage *GetItem(int index) const;
    int GetPageIndex(LPCWSTR nameOrTitle, BOOL byTitle) const;

protected:
    void OnPaint(IRenderTarget *rt) override;
    void OnLButtonDown(UINT flags, CPoint pt) override;
    CRect TitleRect(int index) const;
    int m_nCurSel = 0;
    int m_nTabHeight = 30;
    int m_nTabWidth = 100;
    ISkinObj *m_pTabSkin = nullptr;
};

// A one-line text field.
class SEdit : public SWindow {
    SOUI_CLASS_NAME(SEdit, SWindow, L"edit")
public:
    SEdit();
    HRESULT SetAttribute(const SStringW &name, const SStringW &value, BOOL loading) override;
    SStringW GetWindowText(BOOL raw = FALSE) const override;
    void SetWindowText(LPCWSTR text) override;
    QLineEdit *GetLineEdit() const { return m_edit; }

protected:
    void OnSize(UINT type, CSize size) override;
    void OnPaint(IRenderTarget *) override {}
    QLineEdit *m_edit;
};

} // namespace SOUI
