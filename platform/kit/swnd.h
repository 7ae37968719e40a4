#pragma once
// SWindow: the element of a host window. Elements form a tree built from XML
// layouts; each has a name and id, text, visibility, state, a place given by its
// "pos" attribute, a style, an event set and a message handler. Rectangles are in
// the host window's client coordinates. Each element is drawn on a Qt widget of
// its own, so painting and mouse input reach it as kit messages.
#include "platform/kit/event.h"
#include "platform/kit/render.h"
#include "platform/kit/skin.h"
#include "platform/kit/sobject.h"

#include <QFont>
#include <map>
#include <vector>

class QWidget;
class QTimer;

namespace SOUI {

class SHostWnd;
class KitWidget;

// GetWindow codes.
enum {
    GSW_FIRSTCHILD = 0,
    GSW_LASTCHILD,
    GSW_PREVSIBLING,
    GSW_NEXTSIBLING,
    GSW_PARENT,
    GSW_OWNER,
};
#define ICWND_FIRST ((SOUI::SWindow *)-1)
#define ICWND_LAST ((SOUI::SWindow *)-2)

// Text colours by state: normal, hover, pushed, disabled.
struct SwndStyle {
    COLORREF crText[4] = {RGBA(0, 0, 0, 255), CR_INVALID, CR_INVALID, CR_INVALID};
    COLORREF crBg = CR_INVALID;
    COLORREF crBgHover = CR_INVALID;
    COLORREF crBorder = CR_INVALID;
    UINT textMode = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
    QFont font;
    bool fontSet = false;
    QFont fontHover;
    bool fontHoverSet = false;
    CRect margin;  // border band drawn with crBorder; outside the client area
    CRect padding; // inside the client area: text and children keep clear of it
    BYTE alpha = 0xFF;
    SStringW cursor;
    // The text colour of a state (the normal colour where a state has none).
    COLORREF GetTextColor(int stateIndex) const;
};

// One coordinate of a "pos" attribute.
struct PosItem {
    enum Ref { Abs, FromEnd, Center, Percent, PrevEnd, PrevStart, Size };
    Ref ref = Abs;
    int value = 0;
};

class SWindow : public SObject {
    SOUI_CLASS_NAME_EX(SWindow, SObject, L"window", Window)
public:
    SWindow();
    ~SWindow() override;
    SWindow(const SWindow &) = delete;
    SWindow &operator=(const SWindow &) = delete;

    // Identity.
    int GetID() const { return m_nID; }
    void SetID(int id) { m_nID = id; }

    // The tree.
    SWindow *GetParent() const { return m_pParent; }
    SWindow *GetRoot() const;
    SWindow *GetTopLevelParent() const { return GetRoot(); }
    SWindow *GetWindow(int code) const;
    UINT GetChildrenCount() const { return static_cast<UINT>(m_children.size()); }
    SWindow *GetChild(UINT index) const { return index < m_children.size() ? m_children[index] : nullptr; }
    void InsertChild(SWindow *child, SWindow *after = ICWND_LAST);
    BOOL RemoveChild(SWindow *child);  // gives up ownership
    BOOL DestroyChild(SWindow *child); // destroys it
    bool IsDescendant(const SWindow *ancestor) const; // true for itself too
    // Depth-first by name or id; nDeep -1 searches every level, 1 the children only.
    SWindow *FindChildByName(LPCWSTR name, int nDeep = -1) const;
    SWindow *FindChildByID(int id, int nDeep = -1) const;
    // The same, checked against a class; a miss (no element, or one of another
    // class) answers null and is written to the kit's log.
    template <class T> T *FindChildByName2(LPCWSTR name, int nDeep = -1) const
    {
        SWindow *w = FindChildByName(name, nDeep);
        if (!w || !w->IsClass(T::GetClassName())) {
            LogLookupMiss(T::GetClassName(), name, nDeep);
            return nullptr;
        }
        return static_cast<T *>(w);
    }
    template <class T> T *FindChildByID2(int id, int nDeep = -1) const
    {
        SWindow *w = FindChildByID(id, nDeep);
        if (!w || !w->IsClass(T::GetClassName()))
            return nullptr;
        return static_cast<T *>(w);
    }

    // Creation from XML.
    HRESULT SetAttribute(const SStringW &name, const SStringW &value, BOOL loading) override;
    BOOL InitFromXml(pugi::xml_node node) override;
    virtual BOOL CreateChildren(pugi::xml_node node);
    BOOL CreateChildren(LPCWSTR xml); // the children of a fragment's root element

    // The host window.
    SHostWnd *GetContainer() const;
    HWND GetHostHwnd() const;

    // Text.
    virtual SStringW GetWindowText(BOOL raw = FALSE) const;
    virtual void SetWindowText(LPCWSTR text);
    void SetToolTipText(LPCWSTR tip);

    // State.
    DWORD GetState() const { return m_dwState; }
    DWORD ModifyState(DWORD add, DWORD remove, BOOL update = FALSE);
    BOOL IsVisible(BOOL checkParent = FALSE) const;
    virtual void SetVisible(BOOL visible, BOOL update = FALSE);
    BOOL IsDisabled(BOOL checkParent = FALSE) const;
    void EnableWindow(BOOL enable, BOOL update = FALSE);
    BOOL IsChecked() const { return (m_dwState & WndState_Check) != 0; }
    virtual void SetCheck(BOOL check);
    BOOL IsFocusable() const { return m_bFocusable; }
    void SetFocusable(BOOL focusable);
    void SetFocus();
    void KillFocus();
    BOOL IsFocused() const;
    SWindow *SetCapture();
    BOOL ReleaseCapture();
    BOOL IsMsgTransparent() const { return m_bMsgTransparent; }

    // Geometry.
    void GetWindowRect(LPRECT rc) const { *rc = m_rcWindow; }
    CRect GetWindowRect() const { return m_rcWindow; }
    virtual void GetClientRect(LPRECT rc) const;
    CRect GetClientRect() const;
    // Places the element at a fixed rectangle (its "pos" no longer applies).
    void Move(LPCRECT rc);
    // The size the element wants when its layout leaves it free (text or skin size).
    virtual CSize GetDesiredSize(int wid, int hei);
    // Lays the element out again in its parent (after its "pos" or content changed).
    void RequestRelayout();
    void UpdateChildrenPosition();
    // Where the children are laid out: the client area less the padding.
    virtual CRect GetChildrenLayoutRect() const;
    // The element took the rectangle rc: children are laid out, WM_SIZE follows.
    virtual void OnRelayout(const CRect &rc);

    // Painting.
    void Invalidate();
    void InvalidateRect(LPCRECT rc);
    void Update();
    // A render target for drawing outside a paint: drawing lands in a scratch image
    // and the rectangle is repainted from the element when it is released.
    IRenderTarget *GetRenderTarget(LPCRECT rc = nullptr, DWORD flags = 0, BOOL clientRT = TRUE);
    void ReleaseRenderTarget(IRenderTarget *rt);
    virtual BOOL NeedRedrawWhenStateChange() { return FALSE; }
    SwndStyle &GetStyle() { return m_style; }
    const SwndStyle &GetStyle() const { return m_style; }
    QFont GetFont() const; // own, else inherited, else the application's default
    int GetScale() const { return 100; }
    ISkinObj *GetBkgndSkin() const { return m_pBgSkin; }
    // Font and text colour of the current state, as painting uses them.
    void BeforePaint(IRenderTarget *rt);

    // Events and messages.
    SEventSet *GetEventSet() { return &m_evtSet; }
    // To the element's subscribers, then (when it bubbles) to the host's event map.
    virtual BOOL FireEvent(EventArgs &evt);
    BOOL FireCommand();
    LRESULT SSendMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0, BOOL *handled = nullptr);
    virtual BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT &result);

    // Element timers: WM_TIMER with the id reaches ProcessSwndMessage.
    BOOL SetTimer(char id, UINT elapse);
    void KillTimer(char id);

    uintptr_t GetUserData() const { return m_userData; }
    uintptr_t SetUserData(uintptr_t data)
    {
        uintptr_t old = m_userData;
        m_userData = data;
        return old;
    }

    // Where the element's text caret is (host window client coordinates): the input
    // method's candidate and composition windows go beside it, clear of it.
    void SetInputMethodCaret(LPCRECT caret);

    // The Qt widget the element draws on (kit internals and tests).
    QWidget *GetWidget() const;
    // Destroys an element tree: WM_DESTROY to every element, children first.
    static void DestroyWindowTree(SWindow *wnd);

protected:
    friend class SHostWnd;
    friend class KitWidget;

    // Default message handlers.
    virtual int OnCreate(void *) { return 0; }
    virtual void OnDestroy() {}
    virtual void OnEraseBkgnd(IRenderTarget *rt);
    virtual void OnPaint(IRenderTarget *rt);
    virtual void OnSize(UINT type, CSize size);
    virtual void OnLButtonDown(UINT flags, CPoint pt);
    virtual void OnLButtonUp(UINT flags, CPoint pt);
    virtual void OnLButtonDbClick(UINT flags, CPoint pt);
    virtual void OnRButtonDown(UINT flags, CPoint pt);
    virtual void OnRButtonUp(UINT flags, CPoint pt);
    virtual void OnMouseMove(UINT flags, CPoint pt);
    virtual void OnMouseHover(UINT flags, CPoint pt);
    virtual void OnMouseLeave();
    virtual BOOL OnMouseWheel(UINT flags, short delta, CPoint pt);
    virtual BOOL OnKeyDown(UINT vkey, UINT repeat, UINT flags);
    virtual BOOL OnChar(UINT ch, UINT repeat, UINT flags);
    virtual void OnSetFocus() { Invalidate(); }
    virtual void OnKillFocus() { Invalidate(); }
    virtual void OnTimer(char) {}
    virtual void OnShowWindow(BOOL show, UINT status);
    virtual void OnStateChanged(DWORD oldState, DWORD newState);
    // A press and release inside the element; buttons raise their command here.
    virtual void OnClick() {}
    // The rectangle text is drawn in.
    virtual void GetTextRect(LPRECT rc) const;
    virtual void DrawText(IRenderTarget *rt, LPCWSTR text, int len, LPRECT rc, UINT format);

    void LogLookupMiss(LPCWSTR cls, LPCWSTR name, int nDeep) const;
    // Places a Qt control that does the element's work over its client area.
    void FitToClient(QWidget *inner) const;
    void SyncWidget(); // flags of the element onto its widget
    CRect ComputeChildRect(SWindow *child, const CRect &parentClient, const CRect &prev);

    SWindow *m_pParent = nullptr;
    std::vector<SWindow *> m_children;
    SHostWnd *m_pContainer = nullptr; // set on the root only
    int m_nID = 0;
    bool m_bIdExplicit = false;
    SStringW m_strText;
    SStringW m_strToolTip;
    DWORD m_dwState = WndState_Normal;
    BOOL m_bVisible = TRUE;
    BOOL m_bFocusable = FALSE;
    BOOL m_bMsgTransparent = FALSE;
    BOOL m_bClipClient = FALSE;
    CRect m_rcWindow;
    std::vector<PosItem> m_pos;
    bool m_bFixedRect = false;
    int m_sizeW = -3, m_sizeH = -3; // -3 unset, -2 fill, -1 content, else pixels
    bool m_bLaidOut = false;
    SwndStyle m_style;
    ISkinObj *m_pBgSkin = nullptr;
    SEventSet m_evtSet;
    uintptr_t m_userData = 0;
    KitWidget *m_widget = nullptr;
    std::map<char, QTimer *> m_timers;
    std::map<IRenderTarget *, CRect> m_outOfPaint;
};

// The root element of a host window.
class SRootWindow : public SWindow {
    SOUI_CLASS_NAME(SRootWindow, SWindow, L"root")
};

} // namespace SOUI
