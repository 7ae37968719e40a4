// The file list's mouse input: clicks, ticks and selection steps, the band, drags,
// the events it raises, and sorting by a header column.
#include "app/controls/file_list.h"

#include <algorithm>
#include <cstdlib>

namespace SOUI {

// Routes painting, sizing and each mouse message to the list's own handlers and reports them
// handled; for mouse messages lp holds the pointer and wp the key flags, for WM_SIZE lp holds the
// new width and height, and for WM_PAINT wp is the render target.
BOOL SFileList::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT &result)
{
    result = 0;
    CPoint pt(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
    UINT flags = static_cast<UINT>(wp);
    switch (msg) {
    case WM_PAINT:
        OnPaint(reinterpret_cast<IRenderTarget *>(wp));
        return TRUE;
    case WM_SIZE:
        OnSize(flags, CSize(GET_X_LPARAM(lp), GET_Y_LPARAM(lp)));
        return TRUE;
    case WM_LBUTTONDOWN:
        OnLButtonDown(flags, pt);
        return TRUE;
    case WM_LBUTTONUP:
        OnLButtonUp(flags, pt);
        return TRUE;
    case WM_LBUTTONDBLCLK:
        OnLButtonDbClick(flags, pt);
        return TRUE;
    case WM_RBUTTONDOWN:
        OnRButtonDown(flags, pt);
        return TRUE;
    case WM_RBUTTONUP:
        OnRButtonUp(flags, pt);
        return TRUE;
    case WM_MOUSEMOVE:
        OnMouseMove(flags, pt);
        return TRUE;
    case WM_MOUSELEAVE:
        OnMouseLeave();
        return TRUE;
    default:
        // Destroy, the wheel, the keyboard and the rest: the scroll panel's handling.
        return SPanel::ProcessSwndMessage(msg, wp, lp, result);
    }
}

// Raises EventLCSelChanging, where a handler can cancel through bCancel, then changes ticks by
// mode and raises EventLCSelChanged with the indexes as adjusted. toggle flips one row's tick.
// Check-box mode changes no ticks. Ctrl with multi-selection only moves the current row, and Shift
// only adjusts oldIndex. The plain path flips the new row's tick and, in single selection, clears
// every other tick.
void SFileList::SelectItem(int oldIndex, int newIndex, BOOL toggle)
{
    EventLCSelChanging changing(this);
    changing.iNewSel = newIndex;
    changing.iOldSel = oldIndex;
    FireEvent(changing);
    if (changing.bCancel)
        return;
    // A handler may have changed the rows meanwhile.
    int count = GetItemCount();
    // The count is read after the event, so an index past the end becomes -1: with 5 rows left,
    // index 5 means no row.
    if (newIndex >= count)
        newIndex = -1;
    // The path a click on a row's box takes: it flips the tick whatever the selection mode.
    if (toggle) {
        if (newIndex == -1)
            return;
        BYTE &check = m_rows[static_cast<size_t>(newIndex)].check;
        check = check ? 0 : 1;
        m_nSelectItem = newIndex;
        RedrawItem(newIndex);
    } else if (m_bCheckBox) {
        // Ticks change only through the boxes.
    } else if (m_bMultiSelection && (GetKeyState(VK_CONTROL) & 0x8000)) {
        if (newIndex != -1) {
            m_nSelectItem = newIndex;
            RedrawItem(newIndex);
        }
    } else if (m_bMultiSelection && (GetKeyState(VK_SHIFT) & 0x8000)) {
        // Shift only changes the old index reported below, from none to row 0; it changes no ticks
        // here.
        if (newIndex != -1 && oldIndex == -1)
            oldIndex = 0;
    } else {
        // Cleared first so that a click on empty space (newIndex -1) leaves no current row.
        m_nSelectItem = -1;
        if (!m_bMultiSelection)
            for (int i = 0; i < count; i++) {
                BYTE &check = m_rows[static_cast<size_t>(i)].check;
                if (i != newIndex && check) {
                    check = 0;
                    RedrawItem(i);
                }
            }
        if (newIndex != -1) {
            BYTE &check = m_rows[static_cast<size_t>(newIndex)].check;
            check = check ? 0 : 1;
            m_nSelectItem = newIndex;
            RedrawItem(newIndex);
        }
    }
    // Raised on every path that was neither cancelled nor a toggle of no row, even where no tick
    // changed.
    EventLCSelChanged changed(this);
    changed.iNewSel = newIndex;
    changed.iOldSel = oldIndex;
    FireEvent(changed);
}

void SFileList::FireClick(int row)
{
    EventFLClick evt(this);
    evt.iItem = row;
    FireEvent(evt);
}

// Per axis against the system drag box: if SM_CXDRAG is 4, a move of 5 pixels in x counts and a
// move of 4 does not.
bool SFileList::BeyondDragDistance(CPoint from, CPoint to)
{
    return std::abs(to.x - from.x) > GetSystemMetrics(SM_CXDRAG) ||
           std::abs(to.y - from.y) > GetSystemMetrics(SM_CYDRAG);
}

void SFileList::OnLButtonDown(UINT flags, CPoint pt)
{
    SPanel::OnLButtonDown(flags, pt);
    // A press begins a new gesture: a double-click whose release never came (a
    // dialog it opened took it) must not swallow this click's release.
    m_bDbClick = 0;
    m_bDragStarted = FALSE;
    m_ptPress = pt;
    m_nPressItem = HitTest(pt);
    // A press on a ticked row starts no band, so a move out of the drag box raises
    // EventFLBeginDrag instead.
    if (m_nPressItem != -1 && m_rows[static_cast<size_t>(m_nPressItem)].check) {
        m_bBandActive = FALSE;
        return;
    }
    // The corners stay equal until the pointer leaves the drag box; OnLButtonUp reads equal
    // corners as a click.
    m_ptBandStart = m_ptBandEnd = pt;
    m_bBandActive = TRUE;
    m_bandChanged.clear();
}

void SFileList::EndBand()
{
    // Zeroed corners make the band a null rect, which OnPaint no longer draws.
    m_ptBandStart = m_ptBandEnd = CPoint();
    m_bBandActive = FALSE;
    Invalidate();
}

void SFileList::OnLButtonUp(UINT flags, CPoint pt)
{
    // The release that ends a double-click only reaches the panel: it is neither a click nor the
    // end of a band.
    if (m_bDbClick) {
        m_bDbClick = 0;
        SPanel::OnLButtonUp(flags, pt);
        return;
    }
    m_bDragStarted = FALSE;
    std::vector<int> bandTicks;
    // Unequal corners mean the band really moved; otherwise the press is treated as a click below.
    if (m_bBandActive && m_ptBandEnd != m_ptBandStart) {
        EndBand();
        // With check boxes the band ticked and cleared rows: the page learns of each
        // as of a click on it, so its selection follows the ticks on screen.
        if (m_bCheckBox)
            for (const auto &[row, before] : m_bandChanged)
                if (row < GetItemCount() && m_rows[static_cast<size_t>(row)].check != before)
                    bandTicks.push_back(row);
        m_bandChanged.clear();
    } else {
        int row = HitTest(pt);
        // A click requires the release on the row that was pressed, or on empty space after a
        // press on empty space.
        if (row == m_nPressItem) {
            if (row != -1) {
                // HitCheckBox answers 1 for the box, 2 for the label and 0 elsewhere; anywhere but
                // the box is a plain selection.
                int part = HitCheckBox(row, pt);
                if (part == 1)
                    SelectItem(m_nSelectItem, row, TRUE);
                else if (!m_bCheckBox)
                    SelectItem(m_nSelectItem, row, FALSE);
            } else if (!m_bCheckBox) {
                SelectItem(m_nSelectItem, -1, FALSE);
            }
            // Raised with -1 too, when the press and the release were both on empty space.
            FireClick(row);
        }
    }
    SPanel::OnLButtonUp(flags, pt);
    // The band's click events come only after the panel has handled the release.
    for (int row : bandTicks)
        FireClick(row);
}

void SFileList::OnLButtonDbClick(UINT, CPoint pt)
{
    // Set first: the release that ends the double-click may arrive while a handler
    // of the event still runs.
    m_bDbClick = 1;
    EventFLDBClick evt(this);
    evt.iItem = HitTest(pt);
    FireEvent(evt);
}

void SFileList::OnRButtonDown(UINT, CPoint pt)
{
    // A press on a ticked row keeps the ticks as they are. Otherwise the row goes to SelectItem as
    // a plain selection when its label was hit, and -1 goes when it was not.
    m_nPressItem = HitTest(pt);
    if (m_nPressItem != -1 && m_rows[static_cast<size_t>(m_nPressItem)].check)
        return;
    int row = m_nPressItem;
    SelectItem(m_nSelectItem, HitCheckBox(row, pt) == 2 ? row : -1, FALSE);
}

void SFileList::OnRButtonUp(UINT, CPoint pt)
{
    int row = HitTest(pt);
    // The menu event needs the release on the row pressed; x and y are the release point.
    if (row != m_nPressItem)
        return;
    EventFLMenu evt(this);
    evt.iItem = row;
    evt.x = pt.x;
    evt.y = pt.y;
    FireEvent(evt);
}

void SFileList::OnMouseMove(UINT flags, CPoint pt)
{
    if (flags & MK_LBUTTON) {
        // Only while the press that began on this list is held.
        if (!(GetState() & WndState_PushDown))
            return;
        if (m_bBandActive) {
            // A pointer that trembles within the drag box keeps the press a click.
            if (m_ptBandEnd == m_ptBandStart && !BeyondDragDistance(m_ptBandStart, pt))
                return;
            m_ptBandEnd = pt;
            Invalidate();
        } else if (!m_bDragStarted && BeyondDragDistance(m_ptPress, pt)) {
            EventFLBeginDrag evt(this);
            evt.iItem = m_nPressItem;
            m_bDragStarted = TRUE;
            FireEvent(evt);
            ReleaseCapture();
        }
        return;
    }
    // Hot tracking repaints the whole control, but only when the hovered row changes.
    if (m_bHotTrack) {
        int row = HitTest(pt);
        if (row != m_nHoverItem) {
            m_nHoverItem = row;
            Invalidate();
        }
    }
}

void SFileList::OnMouseLeave()
{
    if (m_bHotTrack) {
        int old = m_nHoverItem;
        m_nHoverItem = -1;
        // Only the row that lost the hover is repainted.
        if (old != -1)
            RedrawItem(old);
    }
    SPanel::OnMouseLeave();
}

// A stable sort, so rows that compare equal keep their order; a null compare sorts nothing. Either
// way the row indexes held in fields and in the band record no longer point at the same rows, so
// all are reset.
BOOL SFileList::SortItems(FileListCompare compare, void *ctx)
{
    if (compare)
        std::stable_sort(m_rows.begin(), m_rows.end(), [compare, ctx](const FileListRow &a, const FileListRow &b) {
            return compare(ctx, &a, &b) < 0;
        });
    m_nSelectItem = m_nHoverItem = m_nPressItem = -1;
    m_bandChanged.clear();
    Invalidate();
    return TRUE;
}

BOOL SFileList::SetSortColumn(int column, BOOL ascending)
{
    // With no header there are no marks to set.
    if (!m_pHeader)
        return TRUE;
    for (int i = 0; i < m_pHeader->GetItemCount(); i++)
        m_pHeader->SetItemSort(i, ST_NULL);
    // -1 leaves every column unmarked.
    if (column != -1)
        m_pHeader->SetItemSort(column, ascending ? ST_UP : ST_DOWN);
    return TRUE;
}

// Reads the clicked column's mark and order, turns the mark, and shows it in the header. It then
// raises EventFLColClick and sorts by the column's cell text when no handler marks the event
// handled. With no header the order stays -1, every row then lacks text, and the stable sort keeps
// the order.
bool SFileList::OnHeaderClick(EventArgs *e)
{
    int index = static_cast<EventHeaderClick *>(e)->iItem;
    SHDITEM item;
    item.mask = SHDI_SORTFLAG | SHDI_ORDER;
    item.stFlag = ST_NULL;
    item.iOrder = -1;
    if (m_pHeader)
        m_pHeader->GetItem(index, &item);
    // None or descending turns ascending, ascending descending; other marks stay.
    UINT mark = item.stFlag;
    if (mark == ST_NULL || mark == ST_DOWN)
        mark = ST_UP;
    else if (mark == ST_UP)
        mark = ST_DOWN;
    SetSortColumn(index, mark == ST_UP);
    EventFLColClick evt(this);
    evt.iCol = item.iOrder;
    evt.bAscending = mark == ST_UP ? 1 : 0;
    if (!FireEvent(evt)) {
        // The context lives on the stack and is valid because the sort runs to its end before the
        // return.
        FileListSortContext ctx{item.iOrder, mark};
        SortItems(CompareSubItemText, &ctx);
    }
    return true;
}

static const wchar_t *cell_text(const FileListRow *row, int cell)
{
    // A null answer covers both a cell past the row's end and a cell without text.
    if (cell < 0 || static_cast<size_t>(cell) >= row->cells.size())
        return nullptr;
    return row->cells[static_cast<size_t>(cell)].text.get();
}

// Compares case-insensitively with lstrcmpiW, and rows without text come first when ascending.
// Descending negates the answer: "b" against "a" gives a positive result, which becomes negative
// and puts "b" first. A null context makes all rows equal.
int CompareSubItemText(void *ctx, const FileListRow *a, const FileListRow *b)
{
    if (!ctx)
        return 0;
    const auto *c = static_cast<const FileListSortContext *>(ctx);
    const wchar_t *ta = cell_text(a, c->cell), *tb = cell_text(b, c->cell);
    int r;
    if (!ta && !tb)
        r = 0; // two rows without text are equal: the sort needs a consistent order
    else if (!ta)
        r = -1;
    else if (!tb)
        r = 1;
    else
        r = lstrcmpiW(ta, tb);
    return c->mark == ST_UP ? r : -r;
}

} // namespace SOUI
