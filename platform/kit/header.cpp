/*
 * Presents the column titles of a list through a Qt header view over an empty item model, and
 * keeps a parallel vector of SHDITEM records indexed by Qt's logical index. Public calls take
 * display (visual) indices and translate them with logicalIndex before touching the vector, while
 * an item's order value is its logical index. Three signal handlers turn the user's clicks,
 * resizes and drags into kit events. Calls that resize or move sections themselves set m_internal,
 * so those handlers update state without raising events.
 */
#include "platform/kit/header.h"

#include "platform/kit/kit_widget.h"
#include "platform/kit/qt_bridge.h"
#include "platform/kit/values.h"

#include <QHeaderView>
#include <QStandardItemModel>

namespace SOUI {

SHeaderCtrl::SHeaderCtrl()
    : m_view(new QHeaderView(Qt::Horizontal, GetWidget())), m_model(new QStandardItemModel(0, 0, m_view))
{
    m_view->setModel(m_model);
    // With no stretching and a zero minimum size, each section is drawn exactly as wide as its cx,
    // down to 0.
    m_view->setStretchLastSection(false);
    m_view->setSectionsClickable(true);
    // Sort marks are written into the title text by RefreshTitle, so Qt's own indicator stays off.
    m_view->setSortIndicatorShown(false);
    m_view->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_view->setMinimumSectionSize(0);
    // Qt reports the logical section; the event carries its display index instead. Clicks raise
    // nothing unless "sortHeader" is on.
    QObject::connect(m_view, &QHeaderView::sectionClicked, m_view, [this](int logical) {
        if (!m_bSortHeader)
            return;
        KitDispatchScope scope(GetContainer());
        EventHeaderClick evt(this);
        evt.iItem = m_view->visualIndex(logical);
        FireEvent(evt);
    });
    // cx follows every resize, internal ones included, so m_items tracks the user's drags; indices
    // outside m_items are ignored. Only resizes not made by this class raise
    // EVT_HEADER_ITEMCHANGING, with the new width and the display index.
    QObject::connect(m_view, &QHeaderView::sectionResized, m_view, [this](int logical, int, int size) {
        if (logical < 0 || logical >= static_cast<int>(m_items.size()))
            return;
        m_items[logical].cx = size;
        if (m_internal)
            return;
        KitDispatchScope scope(GetContainer());
        EventHeaderItemChanging evt(this);
        evt.iItem = m_view->visualIndex(logical);
        evt.nWidth = size;
        FireEvent(evt);
    });
    // Qt reports display positions before and after the drag; sections can only be dragged while
    // "itemSwapEnable" is on.
    QObject::connect(m_view, &QHeaderView::sectionMoved, m_view, [this](int, int oldVisual, int newVisual) {
        if (m_internal)
            return;
        KitDispatchScope scope(GetContainer());
        EventHeaderItemSwap evt(this);
        evt.iOldIndex = oldVisual;
        evt.iNewIndex = newVisual;
        FireEvent(evt);
    });
}

SHeaderCtrl::~SHeaderCtrl() = default;

HRESULT SHeaderCtrl::SetAttribute(const SStringW &name, const SStringW &value, BOOL loading)
{
    if (name == L"itemSwapEnable") {
        m_bItemSwapEnable = ParseBool(value);
        // The flag alone changes nothing; the view is also made draggable or not.
        m_view->setSectionsMovable(m_bItemSwapEnable);
        return S_OK;
    }
    if (name == L"sortHeader") {
        m_bSortHeader = ParseBool(value);
        return S_OK;
    }
    if (name == L"fixWidth") {
        m_bFixWidth = ParseBool(value);
        // This sets the mode for the sections present now; InsertItem repeats it for each section
        // added later.
        m_view->setSectionResizeMode(m_bFixWidth ? QHeaderView::Fixed : QHeaderView::Interactive);
        return S_OK;
    }
    // Skin attributes are accepted but not applied, answering S_FALSE.
    if (name == L"itemSkin" || name == L"sortSkin")
        return S_FALSE;
    // The base class takes the font first, so GetFont already answers the new one when it is
    // copied to the view.
    HRESULT hr = SWindow::SetAttribute(name, value, loading);
    if (name == L"font")
        m_view->setFont(GetFont());
    return hr;
}

BOOL SHeaderCtrl::CreateChildren(pugi::xml_node node)
{
    // Each <item> is appended at the end in document order, its text read as UTF-8 and its width
    // defaulting to 50.
    for (pugi::xml_node it = node.child("items").child("item"); it; it = it.next_sibling("item"))
        InsertItem(-1, S_CA2W(it.text().get(), CP_UTF8).c_str(), it.attribute("width").as_int(50));
    return TRUE;
}

void SHeaderCtrl::RefreshTitle(int logical)
{
    // logical must be inside m_items. ST_UP appends a space and an up triangle to the text,
    // ST_DOWN a down triangle; any other flag leaves the text bare.
    const SHDITEM &item = m_items[static_cast<size_t>(logical)];
    QString t = ToQ(item.text);
    if (item.stFlag == ST_UP)
        t += QStringLiteral(" \u25B2");
    else if (item.stFlag == ST_DOWN)
        t += QStringLiteral(" \u25BC");
    m_model->setHeaderData(logical, Qt::Horizontal, t);
}

int SHeaderCtrl::InsertItem(int iItem, LPCWSTR text, int width, UINT sortFlag, LPARAM data)
{
    // m_internal mutes the resize and move handlers while the new section is sized and placed.
    m_internal = true;
    // A new item always takes the next logical index, so its order value equals its position in
    // m_items.
    int logical = static_cast<int>(m_items.size());
    SHDITEM item;
    item.cx = width;
    item.text = SStringW(text ? text : L"");
    item.stFlag = sortFlag;
    item.lParam = data;
    item.iOrder = logical;
    m_items.push_back(item);
    m_model->insertColumn(logical);
    RefreshTitle(logical);
    m_view->resizeSection(logical, width);
    if (m_bFixWidth)
        m_view->setSectionResizeMode(logical, QHeaderView::Fixed);
    int count = GetItemCount();
    // Example: with three items, InsertItem(1, ...) appends logical 3, count becomes 4 and visual
    // is 1, so section 3 is moved to display position 1 and 1 is answered. An iItem of -1, or 4
    // and more, leaves it last and answers 3.
    int visual = (iItem < 0 || iItem >= count) ? count - 1 : iItem;
    if (visual != m_view->visualIndex(logical))
        m_view->moveSection(m_view->visualIndex(logical), visual);
    m_internal = false;
    return visual;
}

BOOL SHeaderCtrl::GetItem(int iItem, SHDITEM *out) const
{
    if (!out || iItem < 0 || iItem >= GetItemCount())
        return FALSE;
    // Only the fields named in out->mask are written; the rest of *out is left as it was.
    int logical = m_view->logicalIndex(iItem);
    const SHDITEM &item = m_items[static_cast<size_t>(logical)];
    UINT mask = out->mask;
    if (mask & SHDI_WIDTH)
        out->cx = item.cx;
    if (mask & SHDI_TEXT)
        out->text = item.text;
    if (mask & SHDI_SORTFLAG)
        out->stFlag = item.stFlag;
    if (mask & SHDI_LPARAM)
        out->lParam = item.lParam;
    if (mask & SHDI_ORDER)
        out->iOrder = item.iOrder;
    return TRUE;
}

BOOL SHeaderCtrl::SetItem(int iItem, const SHDITEM *in)
{
    if (!in || iItem < 0 || iItem >= GetItemCount())
        return FALSE;
    // SHDI_ORDER is ignored here. The title is refreshed whatever the mask, and a width goes
    // through SetItemWidth with the same display index so the view is resized too.
    int logical = m_view->logicalIndex(iItem);
    SHDITEM &item = m_items[static_cast<size_t>(logical)];
    if (in->mask & SHDI_TEXT)
        item.text = in->text;
    if (in->mask & SHDI_SORTFLAG)
        item.stFlag = in->stFlag;
    if (in->mask & SHDI_LPARAM)
        item.lParam = in->lParam;
    RefreshTitle(logical);
    if (in->mask & SHDI_WIDTH)
        SetItemWidth(iItem, in->cx);
    return TRUE;
}

int SHeaderCtrl::GetItemCount() const
{
    return static_cast<int>(m_items.size());
}

int SHeaderCtrl::GetTotalWidth() const
{
    int w = 0;
    for (const SHDITEM &i : m_items)
        w += i.cx;
    return w;
}

int SHeaderCtrl::GetItemWidth(int iItem) const
{
    if (iItem < 0 || iItem >= GetItemCount())
        return 0;
    return m_items[static_cast<size_t>(m_view->logicalIndex(iItem))].cx;
}

BOOL SHeaderCtrl::SetItemWidth(int iItem, int width)
{
    // Negative widths are refused, 0 is allowed. resizeSection's signal stores cx again but raises
    // no event.
    if (iItem < 0 || iItem >= GetItemCount() || width < 0)
        return FALSE;
    m_internal = true;
    int logical = m_view->logicalIndex(iItem);
    m_items[static_cast<size_t>(logical)].cx = width;
    m_view->resizeSection(logical, width);
    m_internal = false;
    return TRUE;
}

BOOL SHeaderCtrl::SetItemSort(int iItem, UINT sortFlag)
{
    if (iItem < 0 || iItem >= GetItemCount())
        return FALSE;
    int logical = m_view->logicalIndex(iItem);
    m_items[static_cast<size_t>(logical)].stFlag = sortFlag;
    RefreshTitle(logical);
    return TRUE;
}

int SHeaderCtrl::GetItemIndexByOrder(int order) const
{
    if (order < 0 || order >= GetItemCount())
        return -1;
    // The order value is the logical index, so Qt's visualIndex gives the display index directly.
    return m_view->visualIndex(order);
}

CRect SHeaderCtrl::GetItemRect(int iItem) const
{
    // Sections are laid left to right in display order from the client's left edge. Example:
    // widths 50, 80, 60 give item 2 the span left+130 to left+190. An index out of range gives an
    // empty rect.
    CRect c = GetClientRect();
    int x = c.left;
    for (int i = 0; i < GetItemCount(); i++) {
        int w = GetItemWidth(i);
        if (i == iItem)
            return CRect(x, c.top, x + w, c.bottom);
        x += w;
    }
    return CRect();
}

BOOL SHeaderCtrl::DeleteItem(int iItem)
{
    if (iItem < 0 || iItem >= GetItemCount())
        return FALSE;
    m_internal = true;
    int logical = m_view->logicalIndex(iItem);
    // Removing the column shifts higher logical indices down by one, as erase does in m_items;
    // iOrder is renumbered to match. Example: deleting logical 1 of three turns the old order 2
    // into order 1.
    m_items.erase(m_items.begin() + logical);
    m_model->removeColumn(logical);
    for (size_t i = 0; i < m_items.size(); i++)
        m_items[i].iOrder = static_cast<int>(i);
    m_internal = false;
    return TRUE;
}

void SHeaderCtrl::DeleteAllItems()
{
    m_internal = true;
    m_items.clear();
    m_model->setColumnCount(0);
    m_internal = false;
}

void SHeaderCtrl::OnSize(UINT, CSize)
{
    // The Qt view is refitted on every size change of the element.
    FitToClient(m_view);
}

} // namespace SOUI
