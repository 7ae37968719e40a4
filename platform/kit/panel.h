#pragma once
// SPanel ("div"): an element with vertical and horizontal scroll bars. A bar shows
// while its range is larger than its page; the client area leaves room for the
// bars that show. Scrolling reaches OnScroll with the kit's scroll codes.
#include "platform/kit/swnd.h"

class QScrollBar;

namespace SOUI {

#define SB_HORZ 0
#define SB_VERT 1
#define SB_BOTH 3

#define SIF_RANGE 0x0001u
#define SIF_PAGE 0x0002u
#define SIF_POS 0x0004u
#define SIF_DISABLENOSCROLL 0x0008u
#define SIF_TRACKPOS 0x0010u
#define SIF_ALL (SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS)

struct SCROLLINFO {
    UINT cbSize = sizeof(SCROLLINFO);
    UINT fMask = 0;
    int nMin = 0;
    int nMax = 0;
    UINT nPage = 0;
    int nPos = 0;
    int nTrackPos = 0;
};

class SPanel : public SWindow {
    SOUI_CLASS_NAME(SPanel, SWindow, L"div")
public:
    SPanel();
    HRESULT SetAttribute(const SStringW &name, const SStringW &value, BOOL loading) override;
    void GetClientRect(LPRECT rc) const override;
    using SWindow::GetClientRect;

    BOOL SetScrollInfo(const SCROLLINFO &si, BOOL vertical);
    BOOL GetScrollInfo(SCROLLINFO &si, BOOL vertical) const;
    BOOL SetScrollPos(BOOL vertical, int pos, BOOL redraw);
    int GetScrollPos(BOOL vertical) const;
    BOOL SetScrollRange(BOOL vertical, int min, int max, BOOL redraw);
    BOOL HasScrollBar(BOOL vertical) const;
    int GetSbWidth() const { return m_nSbWidth; }
    // The panel's handling: the bar moves (lines, pages, thumb, wheel) and the panel
    // repaints. Derived panels call it first and then read the position.
    virtual BOOL OnScroll(BOOL vertical, UINT code, int pos);

protected:
    BOOL OnMouseWheel(UINT flags, short delta, CPoint pt) override;
    void OnRelayout(const CRect &rc) override;
    void PlaceBars();
    void SyncBar(BOOL vertical);
    int MaxPos(BOOL vertical) const;

    SCROLLINFO m_siVer, m_siHoz;
    int m_nSbWidth = 16;
    int m_nScrollSpeed = 20;
    ISkinObj *m_pSbSkin = nullptr;
    QScrollBar *m_barV;
    QScrollBar *m_barH;
    bool m_syncing = false;
};

} // namespace SOUI
