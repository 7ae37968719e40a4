// The file list's geometry, painting, hit tests and scroll bars. Only the rows that
// meet the list area are drawn, so painting costs the same for any row count.
#include "app/controls/file_list.h"

#include <climits>

namespace SOUI {

// Saturates instead of wrapping, so a row far down a very long list gets INT_MAX as its top, not a
// negative coordinate.
static int clamp_int(int64_t v)
{
    return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

CRect SFileList::GetListRect() const
{
    CRect rc = GetClientRect();
    // Capped at the bottom: a control shorter than the header gets an empty list area, not a
    // negative height.
    rc.top = std::min(rc.top + m_nHeaderHeight, rc.bottom);
    return rc;
}

int SFileList::GetTopIndex() const
{
    // Origin 50 with 20-pixel rows gives row 2; m_nItemHeight must not be 0 here or in any of the
    // divisions below.
    return m_ptOrigin.y / m_nItemHeight;
}

int SFileList::RowsPerPage() const
{
    int h = GetListRect().Height();
    // Rounds up, so a row only partly shown still counts: 100 pixels of 30-pixel rows give 4, and
    // the answer is at least 1.
    return std::max(1, (h + m_nItemHeight - 1) / m_nItemHeight);
}

int SFileList::GetCountPerPage(BOOL partial) const
{
    int h = GetListRect().Height();
    int n = h / m_nItemHeight;
    // With 100 pixels and 30-pixel rows, partial FALSE gives 3 and TRUE gives 4; at least 1 even
    // for a zero height.
    if (partial && h % m_nItemHeight)
        n++;
    return std::max(n, 1);
}

CRect SFileList::RowRect(int row) const
{
    CRect list = GetListRect();
    // Computed in 64 bits because row times height can pass INT_MAX. The rect is as wide as all
    // the header's columns and is not shifted by the horizontal origin.
    int64_t top = static_cast<int64_t>(list.top) + static_cast<int64_t>(row) * m_nItemHeight - m_ptOrigin.y;
    int width = m_pHeader ? m_pHeader->GetTotalWidth() : 0;
    return CRect(list.left, clamp_int(top), list.left + width, clamp_int(top + m_nItemHeight));
}

CRect SFileList::GetSubItemRect(int row, int cell) const
{
    if (row < 0 || row >= GetItemCount() || cell < 0 || cell >= GetColumnCount())
        return CRect();
    int left = 0, right = 0;
    // Walks the header items in display order, adding up widths until the one whose order is cell.
    // For widths 100 and 80 with orders 1 and 0, cell 0 spans 100 to 180.
    for (int i = 0; i < m_pHeader->GetItemCount(); i++) {
        SHDITEM item;
        item.mask = SHDI_WIDTH | SHDI_ORDER;
        m_pHeader->GetItem(i, &item);
        left = right;
        right = left + item.cx;
        if (item.iOrder == cell)
            break;
    }
    CRect rc = RowRect(row);
    // The same horizontal shift painting uses: the row's left edge less the horizontal origin.
    int dx = rc.left - m_ptOrigin.x;
    return CRect(left + dx, rc.top, right + dx, rc.bottom);
}

int SFileList::HitTest(CPoint pt) const
{
    CRect list = GetListRect();
    int width = m_pHeader ? m_pHeader->GetTotalWidth() : 0;
    // The columns as painting places them: scrolled by the horizontal origin.
    if (pt.x >= list.left + width - m_ptOrigin.x)
        return -1;
    // Content y in 64 bits: with origin 40, list top 30 and 20-pixel rows, pt.y 75 gives y 85 and
    // row 4. A y above the list area's top gives -1.
    int64_t y = static_cast<int64_t>(m_ptOrigin.y) + pt.y - list.top;
    if (y < 0)
        return -1;
    int64_t row = y / m_nItemHeight;
    return row < GetItemCount() ? static_cast<int>(row) : -1;
}

// Tests only x. The box starts 4 pixels into the row, as DrawItem places it, and is part 1. The
// label is part 2: its text is measured in the control's font, the first column adds
// m_nFirstColIndent as the last painted row left it, and 4 pixels of slack are allowed.
int SFileList::HitCheckBox(int row, CPoint pt) const
{
    if (row < 0 || row >= GetItemCount())
        return 0;
    CRect list = GetListRect();
    int rowLeft = list.left - m_ptOrigin.x;
    if (m_bCheckBox && m_pCheckSkin) {
        int boxLeft = rowLeft + 4;
        if (pt.x >= boxLeft && pt.x <= boxLeft + m_pCheckSkin->GetSkinSize().cx)
            return 1;
    }
    if (!m_pHeader)
        return 0;
    int x = pt.x - rowLeft;
    int left = 0;
    for (int i = 0; i < m_pHeader->GetItemCount(); i++) {
        SHDITEM item;
        item.mask = SHDI_WIDTH | SHDI_ORDER;
        m_pHeader->GetItem(i, &item);
        // Columns wholly left of x are skipped; the first column that reaches past x decides.
        if (left + item.cx <= x) {
            left += item.cx;
            continue;
        }
        // The label: the text painting draws in this column.
        SIZE size{0, 0};
        const FileListRow &r = m_rows[static_cast<size_t>(row)];
        if (item.iOrder >= 0 && static_cast<size_t>(item.iOrder) < r.cells.size()) {
            const FileListSubItem &cell = r.cells[static_cast<size_t>(item.iOrder)];
            if (cell.text) {
                IRenderTarget rt(1, 1);
                rt.SelectFont(GetFont());
                rt.MeasureText(cell.text.get(), cell.length, &size);
            }
        }
        int width = size.cx + (i == 0 ? m_nFirstColIndent : 0);
        // With the column at left 0, text 60 pixels wide and an indent of 20, an x below 84 hits
        // the label.
        return x < left + width + 4 ? 2 : 0;
    }
    return 0;
}

void SFileList::ApplyBand(int row, const CRect &rc, int &lastInBand)
{
    CRect band(m_ptBandStart.x, m_ptBandStart.y, m_ptBandEnd.x, m_ptBandEnd.y);
    band.NormalizeRect();
    CRect meet;
    // A row is ticked when its rect meets the normalized band and cleared when not, so shrinking
    // the band clears rows again.
    BYTE flag = meet.IntersectRect(rc, band) ? 1 : 0;
    BYTE &check = m_rows[static_cast<size_t>(row)].check;
    if (check != flag) {
        m_bandChanged.emplace(row, check); // keeps the flag before the band's first change
        check = flag;
    }
    if (flag)
        lastInBand = row;
}

void SFileList::OnPaint(IRenderTarget *rt)
{
    if (!rt)
        return;
    BeforePaint(rt);
    if (m_crText != CR_INVALID)
        rt->SetTextColor(m_crText);
    CRect list = GetListRect();
    rt->PushClipRect(&list);
    int count = GetItemCount();
    // Only the rows drawn below see the band: ticks on rows scrolled out of view stay as they
    // were.
    int first = m_ptOrigin.y / m_nItemHeight;
    int last = first + RowsPerPage();
    CRect band(m_ptBandStart.x, m_ptBandStart.y, m_ptBandEnd.x, m_ptBandEnd.y);
    band.NormalizeRect();
    // PushDown is needed so that a repaint after the release does not apply the band again.
    bool banding = m_bBandActive && (GetState() & WndState_PushDown) && !band.IsRectEmpty();
    int lastInBand = -1;
    CRect rc = RowRect(first);
    // last is inclusive, so one more row than RowsPerPage is drawn. With origin 10, 20-pixel rows
    // and a 100-pixel area, rows 0 to 5 are drawn, and row 5 is partly clipped.
    for (int i = first; i <= last && i < count; i++) {
        if (banding)
            ApplyBand(i, rc, lastInBand);
        DrawItem(rt, rc, i);
        rc.OffsetRect(0, m_nItemHeight);
    }
    // The lowest row the band ticked becomes the current row.
    if (lastInBand != -1)
        m_nSelectItem = lastInBand;
    // A band still at its press point is drawn as a zero-size rect; only EndBand's zeroed corners
    // stop it.
    if (m_bBandActive && !band.IsRectNull()) {
        rt->FillSolidRect(&band, 0x64EEBD89);
        rt->SetPen(0xFFEEBD89, 1, PS_SOLID);
        rt->DrawRectangle(&band);
    }
    rt->PopClip();
}

// Picks colors and a skin state: ticked rows get 2 and the selection colors, the hovered row gets
// 1 and the hot colors, all others get 0. It then draws the box, the icon and each column's text,
// in header order, from the row's left edge less the horizontal origin.
void SFileList::DrawItem(IRenderTarget *rt, CRect rc, int row)
{
    const FileListRow &item = m_rows[static_cast<size_t>(row)];
    bool hot = m_bHotTrack && row == m_nHoverItem;
    COLORREF bg = m_crItemBg, text = m_crText;
    int skinState = 0;
    if (item.check) {
        bg = m_crItemSelBg != CR_INVALID ? m_crItemSelBg : m_crItemBg;
        text = m_crSelText != CR_INVALID ? m_crSelText : m_crText;
        skinState = 2;
    } else if (hot) {
        skinState = 1;
        // With an item skin the skin draws the hot state, so the hot background color is not used.
        if (m_crItemHotBg != CR_INVALID && !m_pItemSkin)
            bg = m_crItemHotBg;
        if (m_crSelText != CR_INVALID)
            text = m_crSelText;
    }

    if (m_pItemSkin) {
        m_pItemSkin->DrawByIndex(rt, &rc, skinState);
    } else {
        if (bg != CR_INVALID)
            rt->FillSolidRect(&rc, bg);
        // Outlines a hovered ticked row with the selection background darkened by 50 in each
        // channel.
        if (item.check && row == m_nHoverItem) {
            COLORREF sel = m_crItemSelBg;
            rt->SetPen(RGBA(static_cast<BYTE>(GetRValue(sel) - 50), static_cast<BYTE>(GetGValue(sel) - 50),
                            static_cast<BYTE>(GetBValue(sel) - 50), 255),
                       1, PS_SOLID);
            rt->DrawRectangle(&rc);
        }
    }

    COLORREF oldText = rt->GetTextColor();
    // OnPaint has already set the base text color, so a change is needed only for a different
    // color, and the old one is restored after.
    bool textChanged = text != CR_INVALID && text != m_crText;
    if (textChanged)
        rt->SetTextColor(text);

    rc.left += 4;
    CRect cursor(rc.left - m_ptOrigin.x, rc.top, rc.left - m_ptOrigin.x, rc.bottom);
    // Rebuilt for each row from the box's and the icon's widths; HitCheckBox reads the value the
    // last drawn row left.
    m_nFirstColIndent = 0;
    if (m_bCheckBox && m_pCheckSkin) {
        SIZE sz = m_pCheckSkin->GetSkinSize();
        int top = rc.top + (m_nItemHeight - sz.cy) / 2;
        CRect box(cursor.left, top, cursor.left + sz.cx, top + sz.cy);
        m_pCheckSkin->DrawByIndex(rt, &box, item.check ? 4 : 0);
        m_nFirstColIndent += sz.cx;
    }
    if (m_pIconSkin && item.icon != -1) {
        SIZE sz = m_pIconSkin->GetSkinSize();
        // -1 centers the icon in a square as tall as the row: 24-pixel rows and a 16-pixel icon
        // give an offset of 4.
        int dx = m_ptIcon.x == -1 ? (m_nItemHeight - sz.cx) / 2 : m_ptIcon.x;
        int dy = m_ptIcon.y == -1 ? (m_nItemHeight - sz.cy) / 2 : m_ptIcon.y;
        int left = cursor.left + m_nFirstColIndent + dx;
        CRect icon(left, rc.top + dy, left + sz.cx, rc.top + dy + sz.cy);
        m_pIconSkin->DrawByIndex(rt, &icon, item.icon);
        m_nFirstColIndent += sz.cx + dx + 4;
    }

    int columns = m_pHeader ? m_pHeader->GetItemCount() : 0;
    for (int i = 0; i < columns; i++) {
        SHDITEM hdi;
        hdi.mask = SHDI_WIDTH | SHDI_ORDER;
        m_pHeader->GetItem(i, &hdi);
        CRect col(cursor.right, rc.top, cursor.right + hdi.cx, rc.bottom);
        cursor = col;
        // Each column rect starts at the last one's right edge; columns wholly outside the row are
        // not drawn.
        if (col.right <= rc.left || col.left >= rc.right)
            continue;
        // A fixed text offset applies to every column and replaces the first column's indent.
        if (m_ptText.x != -1)
            col.left += m_ptText.x;
        else if (i == 0)
            col.left += m_nFirstColIndent;
        // File names are shown as they are: an '&' is no accelerator prefix.
        UINT format = DT_SINGLELINE | DT_LEFT | DT_NOPREFIX;
        if (m_ptText.y != -1)
            col.top = rc.top + m_ptText.y;
        else
            format |= DT_VCENTER;
        // A header column whose order names no cell of this row draws nothing.
        if (hdi.iOrder < 0 || static_cast<size_t>(hdi.iOrder) >= item.cells.size())
            continue;
        const FileListSubItem &cell = item.cells[static_cast<size_t>(hdi.iOrder)];
        if (cell.text)
            rt->DrawText(cell.text.get(), cell.length, &col, format);
    }
    if (textChanged)
        rt->SetTextColor(oldText);
}

void SFileList::RedrawItem(int row)
{
    if (!IsVisible(TRUE))
        return;
    int first = m_ptOrigin.y / m_nItemHeight;
    // The upper bound matches OnPaint's inclusive last row, so any row that OnPaint would draw can
    // be redrawn here.
    if (row < first || row >= GetItemCount() || row > first + RowsPerPage())
        return;
    CRect rc = RowRect(row);
    CRect list = GetListRect();
    CRect clip;
    if (!clip.IntersectRect(rc, list))
        return;
    // Draws the row at once through a target clipped to the part of the row inside the list area,
    // erasing the background first.
    IRenderTarget *rt = GetRenderTarget(&clip);
    SSendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(rt));
    DrawItem(rt, rc, row);
    ReleaseRenderTarget(rt);
}

void SFileList::UpdateHeaderCtrl()
{
    if (!m_pHeader)
        return;
    CRect c = GetClientRect();
    // Shifted left by the horizontal origin so the columns line up with the rows; the right edge
    // stays at the client's right.
    CRect rc(c.left - m_ptOrigin.x, c.top, c.right, c.top + m_nHeaderHeight);
    m_pHeader->Move(&rc);
}

void SFileList::UpdateScrollBar()
{
    // The bars' room is part of the view here: the client area before any bar.
    CRect view;
    SWindow::GetClientRect(&view);
    view.top = std::min(view.top + m_nHeaderHeight, view.bottom);
    int64_t W = m_pHeader ? m_pHeader->GetTotalWidth() : 0;
    int64_t H = static_cast<int64_t>(GetItemCount()) * m_nItemHeight;
    int64_t w = view.Width(), h = view.Height(), s = GetSbWidth();
    // The bars count in ints: a longer list scrolls over the first INT_MAX pixels.
    auto bar_max = [](int64_t extent) { return static_cast<int>(std::clamp<int64_t>(extent - 1, -1, INT_MAX - 1)); };
    auto page = [](int64_t v) { return static_cast<UINT>(std::clamp<int64_t>(v, 0, INT_MAX)); };

    SCROLLINFO vsi, hsi;
    vsi.fMask = hsi.fMask = SIF_RANGE | SIF_PAGE;
    // A vertical bar is needed when the rows are taller than the view, or when a horizontal bar is
    // needed and its room s would make them so. For h 300, H 290, s 17, w 400 and W 500: 300 < 307
    // and 400 < 500, so a bar is needed.
    bool needV = h < H || (h < H + s && w < W);
    // Without a vertical bar the range equals the page and the position goes back to 0; the
    // horizontal bar follows the same rule when the columns fit.
    if (!needV) {
        vsi.fMask |= SIF_POS;
        vsi.nMax = bar_max(h);
        vsi.nPage = page(h);
        vsi.nPos = 0;
        if (w < W) {
            hsi.nMax = bar_max(W);
            hsi.nPage = page(w);
        } else {
            hsi.fMask |= SIF_POS;
            hsi.nMax = bar_max(w);
            hsi.nPage = page(w);
            hsi.nPos = 0;
        }
    } else {
        vsi.nMax = bar_max(H);
        // The page is whole rows only, unless a horizontal bar also takes room; then it is the
        // height less the bar.
        vsi.nPage = page(std::max<int64_t>(1, h / m_nItemHeight) * m_nItemHeight);
        if (w - s < W) {
            vsi.nPage = page(h - s);
            hsi.nMax = bar_max(W);
            hsi.nPage = page(w - s);
        } else {
            hsi.fMask |= SIF_POS;
            hsi.nMax = bar_max(w);
            hsi.nPage = page(w);
            hsi.nPos = 0;
        }
    }
    // Each new row changes the vertical range only: leave an unchanged bar alone.
    for (BOOL vertical : {TRUE, FALSE}) {
        const SCROLLINFO &want = vertical ? vsi : hsi;
        SCROLLINFO now;
        GetScrollInfo(now, vertical);
        if (now.nMin != want.nMin || now.nMax != want.nMax || now.nPage != want.nPage ||
            ((want.fMask & SIF_POS) && now.nPos != want.nPos))
            SetScrollInfo(want, vertical);
    }
    // The panel keeps each position inside its range: the origin past the end of a
    // shortened list comes back to the last page.
    CPoint old = m_ptOrigin;
    m_ptOrigin.y = GetScrollPos(TRUE);
    m_ptOrigin.x = GetScrollPos(FALSE);
    if (old.x != m_ptOrigin.x)
        UpdateHeaderCtrl();
    Invalidate();
}

BOOL SFileList::OnScroll(BOOL vertical, UINT code, int pos)
{
    // When the panel does not take the scroll, the origin and the header stay as they are.
    if (!SPanel::OnScroll(vertical, code, pos))
        return FALSE;
    if (vertical) {
        m_ptOrigin.y = GetScrollPos(TRUE);
    } else {
        m_ptOrigin.x = GetScrollPos(FALSE);
        // The header follows horizontal scrolling only; rows scroll under a fixed header.
        UpdateHeaderCtrl();
    }
    Invalidate();
    return TRUE;
}

void SFileList::OnSize(UINT, CSize)
{
    // Bars first: they can change the origin, and the header's position depends on the origin.
    UpdateScrollBar();
    UpdateHeaderCtrl();
}

bool SFileList::OnHeaderSizeChanging(EventArgs *)
{
    // A column's new width changes the total width, so the bars are recomputed and the list area
    // repainted.
    UpdateScrollBar();
    CRect list = GetListRect();
    InvalidateRect(&list);
    return true;
}

bool SFileList::OnHeaderSwap(EventArgs *)
{
    // Swapping columns changes their order, not the total width, so only a repaint is needed.
    CRect list = GetListRect();
    InvalidateRect(&list);
    return true;
}

} // namespace SOUI
