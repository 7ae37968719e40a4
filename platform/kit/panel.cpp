/*
 * SPanel keeps two SCROLLINFO records as the real scroll state and mirrors each one onto a
 * QScrollBar child of its widget. Qt bar actions become the kit's scroll codes and go to the
 * virtual OnScroll, which updates the record and calls SyncBar to push range, page, step and value
 * back to the bar. m_syncing is set while SyncBar writes, and the action handler ignores any
 * action that arrives during that time. SetScrollInfo works out whether a bar appears or
 * disappears. When one does, the client area changes and the children are laid out again;
 * otherwise only the bars are placed. The mouse wheel becomes repeated line steps.
 */
#include "platform/kit/panel.h"

#include "platform/kit/kit_widget.h"
#include "platform/kit/qt_bridge.h"
#include "platform/kit/values.h"

#include <QScrollBar>

namespace SOUI {

// Both bars are children of the panel's widget and start hidden. In the loop, v is 1 for the
// vertical bar, and the same v is passed to OnScroll as its vertical flag.
SPanel::SPanel() : m_barV(new QScrollBar(Qt::Vertical, GetWidget())), m_barH(new QScrollBar(Qt::Horizontal, GetWidget()))
{
    m_barV->hide();
    m_barH->hide();
    for (int v = 0; v < 2; v++) {
        QScrollBar *bar = v ? m_barV : m_barH;
        QObject::connect(bar, &QAbstractSlider::actionTriggered, bar, [this, v, bar](int action) {
            if (m_syncing)
                return;
            UINT code;
            switch (action) {
            case QAbstractSlider::SliderSingleStepAdd:
                code = SB_LINEDOWN;
                break;
            case QAbstractSlider::SliderSingleStepSub:
                code = SB_LINEUP;
                break;
            case QAbstractSlider::SliderPageStepAdd:
                code = SB_PAGEDOWN;
                break;
            case QAbstractSlider::SliderPageStepSub:
                code = SB_PAGEUP;
                break;
            case QAbstractSlider::SliderToMinimum:
                code = SB_TOP;
                break;
            case QAbstractSlider::SliderToMaximum:
                code = SB_BOTTOM;
                break;
            case QAbstractSlider::SliderMove:
                code = SB_THUMBTRACK;
                break;
            default:
                return;
            }
            KitDispatchScope scope(GetContainer());
            OnScroll(v, code, bar->sliderPosition());
        });
        // After the SB_THUMBTRACK series from SliderMove, releasing the thumb reports its final
        // position as SB_THUMBPOSITION.
        QObject::connect(bar, &QAbstractSlider::sliderReleased, bar, [this, v, bar] {
            KitDispatchScope scope(GetContainer());
            OnScroll(v, SB_THUMBPOSITION, bar->sliderPosition());
        });
    }
}

// sbWidth and scrollSpeed share one parse. A value that is unparsable or negative answers E_FAIL
// and keeps the old value. A relayout is requested only for changes made after loading.
HRESULT SPanel::SetAttribute(const SStringW &name, const SStringW &value, BOOL loading)
{
    if (name == L"sbSkin") {
        m_pSbSkin = GETSKIN(value, 100);
        return m_pSbSkin ? S_OK : E_FAIL;
    }
    if (name == L"sbWidth" || name == L"scrollSpeed") {
        int v;
        if (!ParseInt(value, v) || v < 0)
            return E_FAIL;
        (name == L"sbWidth" ? m_nSbWidth : m_nScrollSpeed) = v;
        if (!loading)
            RequestRelayout();
        return S_OK;
    }
    return SWindow::SetAttribute(name, value, loading);
}

// Example: nMin 0, nMax 499, nPage 200 gives a range of 500, which is more than 200, so the bar
// shows. With nPage 0 it shows whenever nMax is above nMin. With nMax below nMin it never shows.
BOOL SPanel::HasScrollBar(BOOL vertical) const
{
    const SCROLLINFO &si = vertical ? m_siVer : m_siHoz;
    int range = si.nMax - si.nMin + 1;
    return range > 0 && (si.nPage == 0 ? si.nMax > si.nMin : range > static_cast<int>(si.nPage));
}

// Bar room is taken from the right and bottom of the margin-deflated window. The edges are clamped
// so the rectangle never inverts.
void SPanel::GetClientRect(LPRECT rc) const
{
    CRect r = m_rcWindow;
    r.DeflateRect(m_style.margin);
    if (HasScrollBar(TRUE))
        r.right = std::max(r.left, r.right - m_nSbWidth);
    if (HasScrollBar(FALSE))
        r.bottom = std::max(r.top, r.bottom - m_nSbWidth);
    *rc = r;
}

// This is the highest position that still shows a full page. With nMin 0, nMax 499 and page 200 it
// is 300, and it is never below nMin.
int SPanel::MaxPos(BOOL vertical) const
{
    const SCROLLINFO &si = vertical ? m_siVer : m_siHoz;
    int page = static_cast<int>(si.nPage);
    return std::max(si.nMin, si.nMax - (page > 0 ? page - 1 : 0));
}

// QScrollBar's maximum is its largest value, so it gets MaxPos rather than nMax. Page and single
// steps are at least 1.
void SPanel::SyncBar(BOOL vertical)
{
    const SCROLLINFO &si = vertical ? m_siVer : m_siHoz;
    QScrollBar *bar = vertical ? m_barV : m_barH;
    m_syncing = true;
    bar->setRange(si.nMin, MaxPos(vertical));
    bar->setPageStep(std::max(1, static_cast<int>(si.nPage)));
    bar->setSingleStep(std::max(1, m_nScrollSpeed));
    bar->setValue(si.nPos);
    m_syncing = false;
}

// Geometry is local to the widget, so the window origin is subtracted. When both bars show, each
// is shortened by the bar width so they leave the corner free.
void SPanel::PlaceBars()
{
    CRect w = m_rcWindow;
    w.DeflateRect(m_style.margin);
    bool v = HasScrollBar(TRUE), h = HasScrollBar(FALSE);
    int ox = m_rcWindow.left, oy = m_rcWindow.top;
    QRect gv(w.right - m_nSbWidth - ox, w.top - oy, m_nSbWidth, std::max(0, w.Height() - (h ? m_nSbWidth : 0)));
    QRect gh(w.left - ox, w.bottom - m_nSbWidth - oy, std::max(0, w.Width() - (v ? m_nSbWidth : 0)), m_nSbWidth);
    // Lists call this on every row they add: touch the widgets only when a bar moves,
    // shows or hides.
    if (v && m_barV->geometry() != gv)
        m_barV->setGeometry(gv);
    if (h && m_barH->geometry() != gh)
        m_barH->setGeometry(gh);
    // Both bars are set together, and only when either one's visibility differs from what is
    // wanted.
    if (m_barV->isVisibleTo(GetWidget()) != v || m_barH->isVisibleTo(GetWidget()) != h) {
        m_barV->setVisible(v);
        m_barH->setVisible(h);
    }
    // Above every child element (Qt stacks siblings in child order).
    const QObjectList &kids = GetWidget()->children();
    qsizetype n = kids.size();
    // The bars are raised only when they are not already the last two children. Raising V and then
    // H leaves H last.
    if (n < 2 || kids[n - 1] != m_barH || kids[n - 2] != m_barV) {
        m_barV->raise();
        m_barH->raise();
    }
}

void SPanel::OnRelayout(const CRect &rc)
{
    SWindow::OnRelayout(rc);
    PlaceBars();
}

// Only masked fields change, and the position is clamped afterwards, so a shrinking range pulls
// nPos back. hadV and hadH are read before the change so a bar appearing or vanishing can be
// detected. Before the first layout (m_bLaidOut false) the values are just recorded.
BOOL SPanel::SetScrollInfo(const SCROLLINFO &in, BOOL vertical)
{
    SCROLLINFO &si = vertical ? m_siVer : m_siHoz;
    bool hadV = HasScrollBar(TRUE), hadH = HasScrollBar(FALSE);
    if (in.fMask & SIF_RANGE) {
        si.nMin = in.nMin;
        si.nMax = in.nMax;
    }
    if (in.fMask & SIF_PAGE)
        si.nPage = in.nPage;
    if (in.fMask & SIF_POS)
        si.nPos = in.nPos;
    if (in.fMask & SIF_TRACKPOS)
        si.nTrackPos = in.nTrackPos;
    si.nPos = std::clamp(si.nPos, si.nMin, MaxPos(vertical));
    SyncBar(vertical);
    if (hadV != HasScrollBar(TRUE) || hadH != HasScrollBar(FALSE)) {
        // The client area changed: lay the children out in it again.
        if (m_bLaidOut)
            OnRelayout(m_rcWindow);
    } else {
        PlaceBars();
    }
    return TRUE;
}

BOOL SPanel::GetScrollInfo(SCROLLINFO &si, BOOL vertical) const
{
    si = vertical ? m_siVer : m_siHoz;
    return TRUE;
}

BOOL SPanel::SetScrollPos(BOOL vertical, int pos, BOOL redraw)
{
    SCROLLINFO &si = vertical ? m_siVer : m_siHoz;
    si.nPos = std::clamp(pos, si.nMin, MaxPos(vertical));
    SyncBar(vertical);
    if (redraw)
        Invalidate();
    return TRUE;
}

int SPanel::GetScrollPos(BOOL vertical) const
{
    return (vertical ? m_siVer : m_siHoz).nPos;
}

// This goes through SetScrollInfo, so the position clamp and any relayout apply here too.
BOOL SPanel::SetScrollRange(BOOL vertical, int min, int max, BOOL redraw)
{
    SCROLLINFO si;
    si.fMask = SIF_RANGE;
    si.nMin = min;
    si.nMax = max;
    SetScrollInfo(si, vertical);
    if (redraw)
        Invalidate();
    return TRUE;
}

// A page of 0 counts as 1. Example: nPos 280 with SB_LINEDOWN at speed 20 gives 300, which is then
// clamped to MaxPos. An unknown code answers FALSE and changes nothing.
BOOL SPanel::OnScroll(BOOL vertical, UINT code, int pos)
{
    SCROLLINFO &si = vertical ? m_siVer : m_siHoz;
    int page = std::max(1, static_cast<int>(si.nPage));
    int np = si.nPos;
    switch (code) {
    case SB_LINEUP:
        np -= m_nScrollSpeed;
        break;
    case SB_LINEDOWN:
        np += m_nScrollSpeed;
        break;
    case SB_PAGEUP:
        np -= page;
        break;
    case SB_PAGEDOWN:
        np += page;
        break;
    case SB_THUMBTRACK:
        si.nTrackPos = pos;
        np = pos;
        break;
    case SB_THUMBPOSITION:
        np = pos;
        break;
    case SB_TOP:
        np = si.nMin;
        break;
    case SB_BOTTOM:
        np = MaxPos(vertical);
        break;
    default:
        return FALSE;
    }
    np = std::clamp(np, si.nMin, MaxPos(vertical));
    si.nPos = np;
    SyncBar(vertical);
    Invalidate();
    return TRUE;
}

// Each 120 of delta is one notch, worth 3 line steps, and smaller deltas still give 3 steps. A
// delta of +240 makes 6 SB_LINEUP calls, which is 120 pixels at speed 20. Without a vertical bar
// the wheel is left to others.
BOOL SPanel::OnMouseWheel(UINT, short delta, CPoint)
{
    if (!HasScrollBar(TRUE))
        return FALSE;
    int steps = std::max(1, std::abs(delta) / 120) * 3;
    for (int i = 0; i < steps; i++)
        OnScroll(TRUE, delta > 0 ? SB_LINEUP : SB_LINEDOWN, 0);
    return TRUE;
}

} // namespace SOUI
