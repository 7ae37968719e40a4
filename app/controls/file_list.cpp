// The file list's rows and columns, its attributes and its creation from a layout.
#include "app/controls/file_list.h"

#include "platform/kit/app.h"
#include "platform/kit/values.h"

#include <cstring>

namespace SOUI {

SFileList::SFileList()
{
    // Children are clipped to the client area and the list takes focus. The check box skin
    // defaults to the kit's system one at scale 100 until checkSkin names another.
    m_bClipClient = TRUE;
    SetFocusable(TRUE);
    m_pCheckSkin = GETSKIN(L"_skin.sys.checkbox", 100);
    // Every event the list raises is registered here so pages can subscribe to it.
    m_evtSet.addEvent(EVENTID(EventLCSelChanging));
    m_evtSet.addEvent(EVENTID(EventLCSelChanged));
    m_evtSet.addEvent(EVENTID(EventFLClick));
    m_evtSet.addEvent(EVENTID(EventFLDBClick));
    m_evtSet.addEvent(EVENTID(EventFLMenu));
    m_evtSet.addEvent(EVENTID(EventFLColClick));
    m_evtSet.addEvent(EVENTID(EventFLBeginDrag));
}

SFileList::~SFileList() = default;

static bool name_is(const SStringW &name, const wchar_t *what)
{
    return name.CompareNoCase(what) == 0;
}

HRESULT SFileList::SetAttribute(const SStringW &name, const SStringW &rawValue, BOOL loading)
{
    SApplication *app = SApplication::getSingletonPtr();
    // The value is translated through the application when one exists; SPanel still receives the
    // raw value for names not listed here.
    SStringW value = app ? app->TranslateValue(rawValue) : rawValue;

    struct IntAttr {
        const wchar_t *name;
        int *field;
        bool repaint; // at once when changed at run time, else at the next paint
    } ints[] = {
        {L"headerHeight", &m_nHeaderHeight, true}, {L"itemHeight", &m_nItemHeight, true},
        {L"checkBox", &m_bCheckBox, true},         {L"multiSelection", &m_bMultiSelection, true},
        {L"icon-x", &m_ptIcon.x, false},          {L"icon-y", &m_ptIcon.y, false},
        {L"text-x", &m_ptText.x, false},          {L"text-y", &m_ptText.y, false},
        {L"hotTrack", &m_bHotTrack, false},
    };
    // Names match case-insensitively, and the first entry that matches handles the attribute. A
    // value that does not parse returns E_FAIL and leaves the field as it was.
    for (const IntAttr &a : ints) {
        if (!name_is(name, a.name))
            continue;
        int v;
        if (!ParseInt(value, v))
            return E_FAIL;
        // For example, itemHeight "0" is stored as 1 and headerHeight "-5" as 0, while checkBox
        // "5" is stored as TRUE.
        bool height = a.field == &m_nHeaderHeight || a.field == &m_nItemHeight;
        // Heights divide every row computation: rows never below 1, the header never below 0.
        if (height)
            v = std::max(v, a.field == &m_nItemHeight ? 1 : 0);
        else if (a.field == &m_bCheckBox || a.field == &m_bMultiSelection || a.field == &m_bHotTrack)
            v = v ? TRUE : FALSE;
        *a.field = v;
        // A height changed after loading updates the scroll range and the header's position at
        // once; during loading these wait for layout.
        if (!loading && height) {
            UpdateScrollBar();
            UpdateHeaderCtrl();
        }
        if (!loading && a.repaint)
            Invalidate();
        return S_OK;
    }

    struct ColorAttr {
        const wchar_t *name;
        COLORREF *field;
    } colors[] = {
        {L"colorItemBkgnd", &m_crItemBg},        {L"colorItemBkgnd2", &m_crItemBg2},
        {L"colorItemHotBkgnd", &m_crItemHotBg},  {L"colorItemSelBkgnd", &m_crItemSelBg},
        {L"colorText", &m_crText},               {L"colorSelText", &m_crSelText},
    };
    // Colours are parsed through ParseColor and repaint only when changed at run time.
    for (const ColorAttr &a : colors) {
        if (!name_is(name, a.name))
            continue;
        COLORREF c;
        if (!ParseColor(value, c))
            return E_FAIL;
        *a.field = c;
        if (!loading)
            Invalidate();
        return S_OK;
    }

    struct SkinAttr {
        const wchar_t *name;
        ISkinObj **field;
    } skins[] = {{L"itemSkin", &m_pItemSkin}, {L"iconSkin", &m_pIconSkin}, {L"checkSkin", &m_pCheckSkin}};
    // The skin is looked up at the control's scale and stored even when the lookup fails, so an
    // unknown name clears the field and answers E_FAIL.
    for (const SkinAttr &a : skins) {
        if (!name_is(name, a.name))
            continue;
        *a.field = GETSKIN(value, GetScale());
        if (!loading)
            Invalidate();
        return *a.field ? S_OK : E_FAIL;
    }
    return SPanel::SetAttribute(name, rawValue, loading);
}

BOOL SFileList::CreateChildren(pugi::xml_node node)
{
    if (!SPanel::CreateChildren(node))
        return FALSE;
    // The header is the first child of the header class; any later ones remain ordinary children.
    m_pHeader = nullptr;
    for (UINT i = 0; i < GetChildrenCount() && !m_pHeader; i++)
        if (GetChild(i)->IsClass(SHeaderCtrl::GetClassName()))
            m_pHeader = static_cast<SHeaderCtrl *>(GetChild(i));
    if (!m_pHeader) {
        SLogW(L"filelist [%s] has no header child", m_strName.c_str());
        // A list without a header fails creation, since its columns and cells depend on it.
        return FALSE;
    }
    SStringW pos;
    // The header spans the top edge at the header height, so 20 gives "0,0,-0,20".
    pos.Format(L"0,0,-0,%d", m_nHeaderHeight);
    m_pHeader->SetAttribute(L"pos", pos, FALSE);
    SEventSet *evts = m_pHeader->GetEventSet();
    // The header's clicks, width changes and column swaps are routed to the list's handlers.
    evts->subscribeEvent(EVT_HEADER_CLICK, &SFileList::OnHeaderClick, this);
    evts->subscribeEvent(EVT_HEADER_ITEMCHANGING, &SFileList::OnHeaderSizeChanging, this);
    evts->subscribeEvent(EVT_HEADER_ITEMSWAP, &SFileList::OnHeaderSwap, this);
    return TRUE;
}

void SFileList::OnRelayout(const CRect &rc)
{
    SPanel::OnRelayout(rc);
    // The header is repositioned after every layout pass of the panel.
    UpdateHeaderCtrl();
}

int SFileList::GetColumnCount() const
{
    return m_pHeader ? m_pHeader->GetItemCount() : 0;
}

int SFileList::GetItemCount() const
{
    // With no columns the list reports no rows even when m_rows holds some, so every row accessor
    // treats them as out of range.
    return GetColumnCount() > 0 ? static_cast<int>(m_rows.size()) : 0;
}

static void set_cell(FileListSubItem &cell, LPCWSTR text)
{
    // Null clears the cell back to its never-set state. Otherwise the text is copied with its
    // terminator, and length counts the characters before it.
    if (!text) {
        cell.text.reset();
        cell.length = 0;
        return;
    }
    size_t n = std::wcslen(text);
    cell.text.reset(new wchar_t[n + 1]);
    std::memcpy(cell.text.get(), text, (n + 1) * sizeof(wchar_t));
    cell.length = static_cast<int>(n);
}

int SFileList::InsertItem(int index, LPCWSTR text, int icon)
{
    int columns = GetColumnCount();
    if (columns <= 0)
        return -1;
    int count = GetItemCount();
    // An out-of-range index appends: with 5 rows, index 9 or -1 inserts at 5 and 5 is returned.
    if (index < 0 || index > count)
        index = count;
    FileListRow row;
    row.icon = icon;
    // The row gets one cell per column, and only the first is filled.
    row.cells.resize(static_cast<size_t>(columns));
    set_cell(row.cells[0], text);
    m_rows.insert(m_rows.begin() + index, std::move(row));
    UpdateScrollBar();
    return index;
}

BOOL SFileList::SetSubItemText(int row, int cell, LPCWSTR text)
{
    if (row < 0 || row >= GetItemCount() || cell < 0 || cell >= GetColumnCount())
        return FALSE;
    auto &cells = m_rows[static_cast<size_t>(row)].cells;
    // A row shorter than the column count is lengthened before the cell is written.
    if (static_cast<size_t>(cell) >= cells.size())
        cells.resize(static_cast<size_t>(cell) + 1);
    set_cell(cells[static_cast<size_t>(cell)], text);
    // A page fills thousands of rows at once: only cells on screen need a repaint.
    int first = m_ptOrigin.y / m_nItemHeight;
    // SetAttribute keeps m_nItemHeight at least 1. With origin 400 and height 20, the first
    // visible row is 20, and rows 20 through 20 + RowsPerPage() are repainted.
    if (row >= first && row <= first + RowsPerPage()) {
        CRect rc = GetSubItemRect(row, cell);
        InvalidateRect(&rc);
    }
    return TRUE;
}

SStringW SFileList::GetItemText(int row) const
{
    return GetSubItemText(row, 0);
}

int SFileList::GetItemIcon(int row) const
{
    return row < 0 || row >= GetItemCount() ? -1 : m_rows[static_cast<size_t>(row)].icon;
}

SStringW SFileList::GetSubItemText(int row, int cell) const
{
    if (row < 0 || row >= GetItemCount() || cell < 0)
        return SStringW();
    const auto &cells = m_rows[static_cast<size_t>(row)].cells;
    // A cell past the row's end, or one never set, answers empty, as an out-of-range row does.
    if (static_cast<size_t>(cell) >= cells.size() || !cells[static_cast<size_t>(cell)].text)
        return SStringW();
    const FileListSubItem &c = cells[static_cast<size_t>(cell)];
    // The stored length, not the terminator, bounds the copy.
    return SStringW(std::wstring(c.text.get(), static_cast<size_t>(c.length)));
}

BOOL SFileList::SetItemData(int row, void *data)
{
    if (row < 0 || row >= GetItemCount())
        return FALSE;
    m_rows[static_cast<size_t>(row)].data = data;
    return TRUE;
}

void *SFileList::GetItemData(int row) const
{
    if (row < 0 || row >= GetItemCount())
        return nullptr;
    return m_rows[static_cast<size_t>(row)].data;
}

int SFileList::GetCheckState(int row) const
{
    if (row < 0 || row >= GetItemCount())
        return 0;
    return m_rows[static_cast<size_t>(row)].check;
}

BOOL SFileList::SetCheckState(int row, int check)
{
    if (row < 0 || row >= GetItemCount())
        return FALSE;
    // Any non-zero check is stored as 1.
    m_rows[static_cast<size_t>(row)].check = check ? 1 : 0;
    RedrawItem(row);
    return TRUE;
}

int SFileList::GetCheckedItemCount() const
{
    int n = 0, count = GetItemCount();
    // Scans every row, so the cost grows with the row count.
    for (int i = 0; i < count; i++)
        n += m_rows[static_cast<size_t>(i)].check ? 1 : 0;
    return n;
}

int SFileList::GetFirstCheckedItem() const
{
    int count = GetItemCount();
    for (int i = 0; i < count; i++)
        if (m_rows[static_cast<size_t>(i)].check)
            return i;
    return -1;
}

int SFileList::GetLastCheckedItem() const
{
    for (int i = GetItemCount() - 1; i >= 0; i--)
        if (m_rows[static_cast<size_t>(i)].check)
            return i;
    return -1;
}

void SFileList::SetSelectedItem(int index)
{
    // The index is stored as given and the whole control is repainted.
    m_nSelectItem = index;
    Invalidate();
}

void SFileList::DeleteItem(int row)
{
    if (row < 0 || row >= GetItemCount())
        return;
    // The row's cells go with it, however many columns it was given.
    m_rows.erase(m_rows.begin() + row);
    // Row numbers after the deleted row shift down, so the band's recorded rows are dropped.
    m_bandChanged.clear();
    UpdateScrollBar();
}

void SFileList::DeleteAllItems()
{
    m_nSelectItem = -1;
    // Swapping with an empty vector frees the rows' storage, not just their contents.
    std::vector<FileListRow>().swap(m_rows);
    m_bandChanged.clear();
    UpdateScrollBar();
}

int SFileList::InsertColumn(int index, LPCWSTR text, int width, LPARAM data)
{
    if (!m_pHeader)
        return -1;
    // The header inserts the column first. The rows then grow to the new column count and never
    // shrink here, so cells already set keep their positions.
    int result = m_pHeader->InsertItem(index, text, width, ST_NULL, data);
    size_t columns = static_cast<size_t>(GetColumnCount());
    for (FileListRow &row : m_rows)
        row.cells.resize(std::max(columns, row.cells.size()));
    UpdateScrollBar();
    return result;
}

BOOL SFileList::DeleteColumn(int column)
{
    if (!m_pHeader)
        return FALSE;
    SHDITEM item;
    item.mask = SHDI_ORDER;
    // The order value must be read before DeleteItem, while column still refers to the column
    // being removed.
    if (!m_pHeader->GetItem(column, &item) || !m_pHeader->DeleteItem(column))
        return FALSE;
    // The header renumbers the order values of the columns after the deleted one;
    // dropping that column's cell keeps every other column on its own cells.
    size_t order = static_cast<size_t>(item.iOrder);
    // For example, deleting the column of order 2 from rows of four cells leaves cells 0, 1 and 3,
    // and the last becomes cell 2, matching the header's renumbering.
    for (FileListRow &row : m_rows)
        if (order < row.cells.size())
            row.cells.erase(row.cells.begin() + static_cast<std::ptrdiff_t>(order));
    UpdateScrollBar();
    return TRUE;
}

} // namespace SOUI
