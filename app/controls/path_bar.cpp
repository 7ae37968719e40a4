/*
 * Keeps a row of text items, each with a width fixed when it is added and a DWORD of data, and
 * paints them left to right from the client's left edge. A left press makes the item under the
 * pointer hot, and the base class takes the press. A release over that same item raises
 * EventPathCmd. While this control holds the host's capture, moves leave the hot item alone, so
 * the pressed item stays hot until the release.
 */
#include "app/controls/path_bar.h"

#include "platform/kit/hostwnd.h"

namespace SOUI {

SPathBar::SPathBar()
{
    // A default skin at scale 100; registering EventPathCmd lets subscribers and FireEvent use it.
    m_pSkin = GETSKIN(L"_skin.sys.btn.normal", 100);
    m_evtSet.addEvent(EVENTID(EventPathCmd));
}

int SPathBar::AddItem(LPCWSTR text, DWORD data)
{
    PathItem item;
    item.text = SStringW(text);
    IRenderTarget rt(1, 1);
    rt.SelectFont(GetFont());
    CRect measure;
    // The width is measured only here, so a later font change leaves the widths of existing items
    // as they were.
    rt.DrawText(item.text.c_str(), item.text.GetLength(), &measure, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    item.width = measure.Width() + m_style.padding.left + m_style.padding.right + 24;
    item.data = data;
    m_items.push_back(item);
    Invalidate();
    return 0;
}

SStringW SPathBar::GetItemText(int index) const
{
    if (index < 0 || index >= GetItemCount())
        return SStringW();
    return m_items[static_cast<size_t>(index)].text;
}

int SPathBar::GetItemWidth(int index) const
{
    if (index < 0 || index >= GetItemCount())
        return 0;
    return m_items[static_cast<size_t>(index)].width;
}

BOOL SPathBar::SetItemData(int index, DWORD data)
{
    if (index < 0 || index >= GetItemCount())
        return FALSE;
    m_items[static_cast<size_t>(index)].data = data;
    return TRUE;
}

DWORD SPathBar::GetItemData(int index) const
{
    if (index < 0 || index >= GetItemCount())
        return 0;
    return m_items[static_cast<size_t>(index)].data;
}

void SPathBar::DeleteItems(int start, int count)
{
    int n = GetItemCount();
    if (count == 0 || start < 0 || start >= n)
        return;
    // In 64 bits: a count such as INT_MAX reaches the end, never wraps below start.
    int64_t end = count < 0 ? n : std::min<int64_t>(n, static_cast<int64_t>(start) + count);
    m_items.erase(m_items.begin() + start, m_items.begin() + static_cast<std::ptrdiff_t>(end));
    Invalidate();
}

void SPathBar::DeleteAllItems()
{
    m_items.clear();
    Invalidate();
}

int SPathBar::HitTest(CPoint pt) const
{
    // Walks the widths: for widths 50 and 70, x 60 misses item 0, leaves 10, and falls in item 1.
    // A point left of the client area still maps to item 0.
    int x = pt.x - GetClientRect().left;
    for (int i = 0; i < GetItemCount(); i++) {
        int w = m_items[static_cast<size_t>(i)].width;
        if (w > x)
            return i;
        x -= w;
    }
    return -1;
}

HRESULT SPathBar::SetAttribute(const SStringW &name, const SStringW &value, BOOL loading)
{
    if (name == L"skin") {
        m_pSkin = GETSKIN(value, GetScale());
        if (!loading)
            Invalidate();
        // When the skin is not found m_pSkin stays null, and the hot item is then filled like the
        // others.
        return m_pSkin ? S_OK : E_FAIL;
    }
    return SWindow::SetAttribute(name, value, loading);
}

BOOL SPathBar::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT &result)
{
    result = 0;
    CPoint pt(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
    switch (msg) {
    case WM_PAINT:
        OnPaint(reinterpret_cast<IRenderTarget *>(wp));
        return TRUE;
    case WM_LBUTTONDOWN:
        OnLButtonDown(static_cast<UINT>(wp), pt);
        return TRUE;
    case WM_LBUTTONUP:
        OnLButtonUp(static_cast<UINT>(wp), pt);
        return TRUE;
    case WM_MOUSEMOVE:
        OnMouseMove(static_cast<UINT>(wp), pt);
        return TRUE;
    case WM_MOUSELEAVE:
        OnMouseLeave();
        return TRUE;
    default:
        return SWindow::ProcessSwndMessage(msg, wp, lp, result);
    }
}

void SPathBar::OnLButtonDown(UINT flags, CPoint pt)
{
    // The hot item is taken before the base class handles the press, so the item pressed is the
    // one OnLButtonUp compares against.
    m_nHotItem = HitTest(pt);
    SWindow::OnLButtonDown(flags, pt);
}

void SPathBar::OnLButtonUp(UINT, CPoint pt)
{
    ReleaseCapture();
    // Only a release that ends this control's own press clears PushDown and can raise the event.
    if (!(GetState() & WndState_PushDown))
        return;
    ModifyState(0, WndState_PushDown, TRUE);
    if (m_nHotItem != -1 && HitTest(pt) == m_nHotItem) {
        EventPathCmd evt(this);
        evt.iItem = m_nHotItem;
        FireEvent(evt);
    }
}

void SPathBar::OnMouseMove(UINT, CPoint pt)
{
    SHostWnd *host = GetContainer();
    if (host && host->GetCapture() == this)
        return;
    int hot = HitTest(pt);
    if (hot != m_nHotItem) {
        m_nHotItem = hot;
        Invalidate();
    }
}

void SPathBar::OnMouseLeave()
{
    m_nHotItem = -1;
    Invalidate();
    SWindow::OnMouseLeave();
}

void SPathBar::OnPaint(IRenderTarget *rt)
{
    if (!rt)
        return;
    BeforePaint(rt);
    CRect client = GetClientRect();
    rt->PushClipRect(&client);
    int x = client.left;
    DWORD state = GetState();
    // The whole control's state chooses the hot item's skin state: disabled 3, pressed or checked
    // 2, hovered 1, otherwise 0.
    int skinState = (state & WndState_Disable) ? 3
                    : (state & (WndState_PushDown | WndState_Check)) ? 2
                    : (state & WndState_Hover)                        ? 1
                                                                      : 0;
    for (int i = 0; i < GetItemCount(); i++) {
        const PathItem &item = m_items[static_cast<size_t>(i)];
        CRect rc(x, client.top, x + item.width, client.bottom);
        // Only the hot item uses the skin; every other item gets a solid fill.
        if (i == m_nHotItem && m_pSkin)
            m_pSkin->DrawByIndex(rt, &rc, skinState);
        else
            rt->FillSolidRect(&rc, 0);
        SStringW label = item.text + L" >";
        rt->DrawText(label.c_str(), label.GetLength(), &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        x += item.width;
    }
    rt->PopClip();
}

} // namespace SOUI
