/*
 * Wraps a QTreeWidget as the kit's tree control, with each item's handle being the QTreeWidgetItem
 * pointer itself. Item text, a data word, two image indexes and a check value of 0, 1 or 2 live in
 * the item's data under private roles. A click on a box reaches itemChanged, then OnUserCheck,
 * which applies the value to the subtree and recomputes the ancestors before firing the event.
 * Programmatic changes raise m_updating so the signal handlers ignore Qt's echoes; a value above 1
 * also silences selection events. RefreshIcon draws each icon index of the skin once and reuses
 * the picture.
 */
#include "platform/kit/tree.h"

#include "platform/kit/kit_widget.h"
#include "platform/kit/qt_bridge.h"
#include "platform/kit/values.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTreeWidget>

namespace SOUI {

namespace {

// The roles start at Qt::UserRole so they never clash with Qt's own roles. RoleCheck keeps the
// 0/1/2 value even when check boxes are off and Qt shows no box.
enum { RoleData = Qt::UserRole, RoleImage, RoleSelImage, RoleCheck };

// A handle and an item pointer are the same bits, so a null handle maps to a null item and back.
QTreeWidgetItem *item_of(HSTREEITEM h)
{
    return reinterpret_cast<QTreeWidgetItem *>(h);
}

HSTREEITEM handle_of(QTreeWidgetItem *i)
{
    return reinterpret_cast<HSTREEITEM>(i);
}

// These three values are positions or the root, not items, so no caller may cast them to an item.
bool is_marker(HSTREEITEM h)
{
    return h == STVI_ROOT || h == STVI_FIRST || h == STVI_LAST;
}

// The model index of an item is found from the row Qt remembers for it, so stepping
// from sibling to sibling costs the same however many siblings there are (Qt's own
// indexOfChild searches the list).
class KitTreeWidget : public QTreeWidget {
public:
    explicit KitTreeWidget(QWidget *parent) : QTreeWidget(parent) {}
    // Gives -1 when the item is not in this tree.
    int RowOf(QTreeWidgetItem *item) const { return indexFromItem(item).row(); }
};

class RowHeightDelegate : public QStyledItemDelegate {
public:
    RowHeightDelegate(int *height, QObject *parent) : QStyledItemDelegate(parent), m_height(height) {}
    // With uniform row heights on, Qt takes this size for every row, so m_nItemHeight sets the
    // height of all rows.
    QSize sizeHint(const QStyleOptionViewItem &opt, const QModelIndex &index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(opt, index);
        s.setHeight(*m_height);
        return s;
    }

private:
    // Points at the control's m_nItemHeight, so a new height takes effect at the next layout
    // without a new delegate.
    int *m_height;
};

} // namespace

// The tree is a child of the kit widget, and the delegate is a child of the tree, so Qt deletes
// both. Each connection uses m_tree as its context, so it ends when the tree goes.
STreeCtrl::STreeCtrl() : m_tree(new KitTreeWidget(GetWidget()))
{
    m_bFocusable = TRUE;
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    m_tree->setUniformRowHeights(true);
    m_tree->setItemDelegate(new RowHeightDelegate(&m_nItemHeight, m_tree));
    m_tree->setFrameShape(QFrame::NoFrame);
    QObject::connect(m_tree, &QTreeWidget::itemChanged, m_tree, [this](QTreeWidgetItem *item, int) {
        if (m_updating || !m_bCheckBox)
            return;
        // The user clicked a box: Qt flipped it (a partly ticked box becomes ticked).
        int stored = item->data(0, RoleCheck).toInt();
        // Example: stored 0 and Qt now shows Checked, so the values differ and the click counts as
        // a tick. Stored 2 always counts, because Qt turns a partly ticked box into a ticked one.
        bool nowChecked = item->checkState(0) == Qt::Checked;
        if ((stored == 1) == nowChecked && stored != 2)
            return;
        KitDispatchScope scope(GetContainer());
        // OnUserCheck raises m_updating while it sets values, so the itemChanged signals that its
        // own setCheckState calls cause return early.
        OnUserCheck(handle_of(item), nowChecked);
    });
    QObject::connect(m_tree, &QTreeWidget::currentItemChanged, m_tree,
                     [this](QTreeWidgetItem *cur, QTreeWidgetItem *) {
                         // The old selection comes from m_lastSel rather than from Qt's argument.
                         // DeleteItem and RemoveAllItems clear it, so after a deletion the event
                         // carries a null old handle.
                         QTreeWidgetItem *old = m_lastSel;
                         m_lastSel = cur;
                         // InsertItem, DeleteItem and the setters raise m_updating by 1, so
                         // selection changes they cause are still reported; only RemoveAllItems
                         // raises it to 2.
                         if (m_updating > 1)
                             return;
                         KitDispatchScope scope(GetContainer());
                         EventTCSelChanged evt(this);
                         evt.hOldSel = handle_of(old);
                         evt.hNewSel = handle_of(cur);
                         FireEvent(evt);
                     });
}

STreeCtrl::~STreeCtrl() = default;

HRESULT STreeCtrl::SetAttribute(const SStringW &name, const SStringW &value, BOOL loading)
{
    if (name == L"checkBox") {
        m_bCheckBox = ParseBool(value);
        return S_OK;
    }
    if (name == L"itemHeight") {
        int v;
        if (!ParseInt(value, v) || v <= 0)
            return E_FAIL;
        m_nItemHeight = v;
        // Makes the view ask the delegate for sizes again, so the new height is used at once.
        m_tree->doItemsLayout();
        return S_OK;
    }
    if (name == L"iconSkin") {
        m_pIconSkin = GETSKIN(value, 100);
        // Cached pictures belong to the old skin, so they are dropped.
        m_iconCache.clear();
        if (m_pIconSkin) {
            SIZE s = m_pIconSkin->GetSkinSize();
            if (s.cx > 0 && s.cy > 0)
                m_tree->setIconSize(QSize(s.cx, s.cy));
        }
        // A name that gives no skin leaves m_pIconSkin null, and icons then show nothing.
        return m_pIconSkin ? S_OK : E_FAIL;
    }
    if (name == L"indent") {
        // Text that does not parse keeps the current indentation.
        m_tree->setIndentation(ParseIntOr(value, m_tree->indentation()));
        return S_OK;
    }
    HRESULT hr = SWindow::SetAttribute(name, value, loading);
    // The base class stores the font first; the Qt tree is then given the result.
    if (name == L"font")
        m_tree->setFont(GetFont());
    return hr;
}

void STreeCtrl::OnSize(UINT, CSize)
{
    FitToClient(m_tree);
}

void STreeCtrl::RefreshIcon(QTreeWidgetItem *item)
{
    // A selected item shows its selected image index, and others show the normal one. The default
    // of -1 means no icon.
    int index = item->data(0, item->isSelected() ? RoleSelImage : RoleImage).toInt();
    if (!m_pIconSkin || index < 0) {
        item->setIcon(0, QIcon());
        return;
    }
    // One picture per index: many items share a few icons.
    auto cached = m_iconCache.find(index);
    if (cached == m_iconCache.end()) {
        SIZE s = m_pIconSkin->GetSkinSize();
        // A skin with no size is drawn at 16 by 16.
        int w = s.cx > 0 ? s.cx : 16, h = s.cy > 0 ? s.cy : 16;
        IRenderTarget rt(w, h);
        CRect r(0, 0, w, h);
        m_pIconSkin->DrawByIndex(&rt, &r, index);
        cached = m_iconCache.emplace(index, QIcon(QPixmap::fromImage(*rt.GetImage()))).first;
    }
    item->setIcon(0, cached->second);
}

HSTREEITEM STreeCtrl::InsertItem(LPCWSTR text, int image, int selectedImage, LPARAM data, HSTREEITEM parent,
                                 HSTREEITEM after, BOOL ensureVisible)
{
    m_updating++;
    auto *item = new QTreeWidgetItem();
    item->setText(0, ToQ(text));
    item->setData(0, RoleData, QVariant::fromValue<qlonglong>(data));
    item->setData(0, RoleImage, image);
    item->setData(0, RoleSelImage, selectedImage);
    // Null and STVI_ROOT both mean the top level.
    QTreeWidgetItem *p = parent == STVI_ROOT || !parent ? nullptr : item_of(parent);
    int checkValue = 0;
    if (m_bCheckBox && p && p->data(0, RoleCheck).toInt() == 1)
        checkValue = 1; // under a ticked folder, new items are ticked too
    item->setData(0, RoleCheck, checkValue);
    if (m_bCheckBox) {
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, checkValue ? Qt::Checked : Qt::Unchecked);
    }
    // STVI_LAST, null, or an "after" item that is not a child of p all put the item at the end.
    int count = p ? p->childCount() : m_tree->topLevelItemCount();
    int index = count;
    if (after == STVI_FIRST)
        index = 0;
    else if (!is_marker(after) && after) {
        QTreeWidgetItem *a = item_of(after);
        // Example: p has three children and "after" is child 1, so the new item goes at index 2.
        // An item under another parent gives -1 and the end is kept.
        int ai = p ? p->indexOfChild(a) : m_tree->indexOfTopLevelItem(a);
        if (ai >= 0)
            index = ai + 1;
    }
    if (p)
        p->insertChild(index, item);
    else
        m_tree->insertTopLevelItem(index, item);
    // Icons are set only here and in SetItemImage, from the stored indexes.
    RefreshIcon(item);
    // A parent already partly ticked, or whose value the new item shares, keeps its
    // value and so do its ancestors: no walk over its children per insertion.
    if (m_bCheckBox && p) {
        int pv = p->data(0, RoleCheck).toInt();
        if (pv != 2 && pv != checkValue)
            RecomputeAncestors(item);
    }
    m_updating--;
    // The scroll comes after m_updating has returned to its old value.
    if (ensureVisible)
        m_tree->scrollToItem(item);
    return handle_of(item);
}

BOOL STreeCtrl::DeleteItem(HSTREEITEM h)
{
    if (!h || is_marker(h))
        return FALSE;
    QTreeWidgetItem *item = item_of(h);
    QTreeWidgetItem *p = item->parent();
    m_updating++;
    // Clearing m_lastSel before the delete keeps a freed pointer out of the next selection event's
    // old handle.
    if (m_lastSel && (m_lastSel == item || item->isSelected()))
        m_lastSel = nullptr;
    // Deleting a QTreeWidgetItem also removes it from the tree and deletes its children.
    delete item;
    if (p && m_bCheckBox && p->childCount() > 0)
        RecomputeAncestors(p->child(0));
    m_updating--;
    return TRUE;
}

BOOL STreeCtrl::RemoveAllItems()
{
    m_updating += 2; // no selection events while everything goes
    m_tree->clear();
    m_lastSel = nullptr;
    m_updating -= 2;
    return TRUE;
}

int STreeCtrl::GetCount() const
{
    int n = 0;
    // The iterator visits every item, including those under collapsed parents, so the cost grows
    // with the whole tree.
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
        n++;
    return n;
}

HSTREEITEM STreeCtrl::GetRootItem() const
{
    return m_tree->topLevelItemCount() ? handle_of(m_tree->topLevelItem(0)) : nullptr;
}

HSTREEITEM STreeCtrl::GetParentItem(HSTREEITEM h) const
{
    return h && !is_marker(h) ? handle_of(item_of(h)->parent()) : nullptr;
}

HSTREEITEM STreeCtrl::GetChildItem(HSTREEITEM h, BOOL first) const
{
    if (h == STVI_ROOT) {
        int n = m_tree->topLevelItemCount();
        // first picks index 0; otherwise the last one, n - 1.
        return n ? handle_of(m_tree->topLevelItem(first ? 0 : n - 1)) : nullptr;
    }
    if (!h || is_marker(h))
        return nullptr;
    QTreeWidgetItem *i = item_of(h);
    int n = i->childCount();
    return n ? handle_of(i->child(first ? 0 : n - 1)) : nullptr;
}

HSTREEITEM STreeCtrl::GetNextSiblingItem(HSTREEITEM h) const
{
    if (!h || is_marker(h))
        return nullptr;
    QTreeWidgetItem *i = item_of(h);
    QTreeWidgetItem *p = i->parent();
    int idx = static_cast<KitTreeWidget *>(m_tree)->RowOf(i);
    int n = p ? p->childCount() : m_tree->topLevelItemCount();
    // The last sibling has idx + 1 == n, so it yields null.
    if (idx < 0 || idx + 1 >= n)
        return nullptr;
    return handle_of(p ? p->child(idx + 1) : m_tree->topLevelItem(idx + 1));
}

HSTREEITEM STreeCtrl::GetPrevSiblingItem(HSTREEITEM h) const
{
    if (!h || is_marker(h))
        return nullptr;
    QTreeWidgetItem *i = item_of(h);
    QTreeWidgetItem *p = i->parent();
    int idx = static_cast<KitTreeWidget *>(m_tree)->RowOf(i);
    if (idx <= 0)
        return nullptr;
    return handle_of(p ? p->child(idx - 1) : m_tree->topLevelItem(idx - 1));
}

HSTREEITEM STreeCtrl::GetNextItem(HSTREEITEM h) const
{
    // STVI_ROOT gives the first top-level item; any other marker gives null from each call, and
    // the loop ends at once.
    if (HSTREEITEM c = GetChildItem(h))
        return c;
    // Example: A has one child A1, and A1 has no children and no next sibling. From A1 the loop
    // climbs to A and returns A's next sibling.
    for (HSTREEITEM i = h; i; i = GetParentItem(i))
        if (HSTREEITEM s = GetNextSiblingItem(i))
            return s;
    return nullptr;
}

HSTREEITEM STreeCtrl::GetSelectedItem() const
{
    return handle_of(m_tree->currentItem());
}

SStringW STreeCtrl::GetItemText(HSTREEITEM h) const
{
    return h && !is_marker(h) ? FromQ(item_of(h)->text(0)) : SStringW();
}

BOOL STreeCtrl::GetItemText(HSTREEITEM h, SStringW &text) const
{
    if (!h || is_marker(h))
        return FALSE;
    text = FromQ(item_of(h)->text(0));
    return TRUE;
}

BOOL STreeCtrl::SetItemText(HSTREEITEM h, LPCWSTR text)
{
    if (!h || is_marker(h))
        return FALSE;
    m_updating++;
    item_of(h)->setText(0, ToQ(text));
    m_updating--;
    return TRUE;
}

LPARAM STreeCtrl::GetItemData(HSTREEITEM h) const
{
    return h && !is_marker(h) ? static_cast<LPARAM>(item_of(h)->data(0, RoleData).toLongLong()) : 0;
}

BOOL STreeCtrl::SetItemData(HSTREEITEM h, LPARAM data)
{
    if (!h || is_marker(h))
        return FALSE;
    m_updating++;
    item_of(h)->setData(0, RoleData, QVariant::fromValue<qlonglong>(data));
    m_updating--;
    return TRUE;
}

BOOL STreeCtrl::GetItemImage(HSTREEITEM h, int &image, int &selectedImage) const
{
    if (!h || is_marker(h))
        return FALSE;
    image = item_of(h)->data(0, RoleImage).toInt();
    selectedImage = item_of(h)->data(0, RoleSelImage).toInt();
    return TRUE;
}

BOOL STreeCtrl::SetItemImage(HSTREEITEM h, int image, int selectedImage)
{
    if (!h || is_marker(h))
        return FALSE;
    m_updating++;
    item_of(h)->setData(0, RoleImage, image);
    item_of(h)->setData(0, RoleSelImage, selectedImage);
    RefreshIcon(item_of(h));
    m_updating--;
    return TRUE;
}

BOOL STreeCtrl::SelectItem(HSTREEITEM h, BOOL ensureVisible)
{
    if (!h || is_marker(h))
        return FALSE;
    m_tree->setCurrentItem(item_of(h));
    if (ensureVisible)
        m_tree->scrollToItem(item_of(h));
    return TRUE;
}

BOOL STreeCtrl::Expand(HSTREEITEM h, UINT code)
{
    if (!h || is_marker(h))
        return FALSE;
    QTreeWidgetItem *i = item_of(h);
    // Any code other than TVE_EXPAND, or TVE_TOGGLE on a collapsed item, collapses it.
    bool expand = code == TVE_EXPAND || (code == TVE_TOGGLE && !i->isExpanded());
    i->setExpanded(expand);
    return TRUE;
}

BOOL STreeCtrl::IsExpanded(HSTREEITEM h) const
{
    return h && !is_marker(h) && item_of(h)->isExpanded();
}

BOOL STreeCtrl::EnsureVisible(HSTREEITEM h)
{
    if (!h || is_marker(h))
        return FALSE;
    m_tree->scrollToItem(item_of(h));
    return TRUE;
}

int STreeCtrl::GetCheckState(HSTREEITEM h) const
{
    return h && !is_marker(h) ? item_of(h)->data(0, RoleCheck).toInt() : 0;
}

void STreeCtrl::ApplyValue(QTreeWidgetItem *item, int value)
{
    item->setData(0, RoleCheck, value);
    // With check boxes off, only the stored value changes and no box appears.
    if (m_bCheckBox)
        item->setCheckState(0, value == 1 ? Qt::Checked : value == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
}

void STreeCtrl::SetSubtree(QTreeWidgetItem *item, int value)
{
    ApplyValue(item, value);
    // Recursion goes as deep as the subtree.
    for (int i = 0; i < item->childCount(); i++)
        SetSubtree(item->child(i), value);
}

void STreeCtrl::RecomputeAncestors(QTreeWidgetItem *item)
{
    // Every level rescans all of its children. Example: children 1 and 1 give 1, children 1 and 0
    // give 2, and children 2 and 2 give 2.
    for (QTreeWidgetItem *p = item->parent(); p; p = p->parent()) {
        bool all1 = true, all0 = true;
        for (int i = 0; i < p->childCount(); i++) {
            int v = p->child(i)->data(0, RoleCheck).toInt();
            all1 = all1 && v == 1;
            all0 = all0 && v == 0;
        }
        ApplyValue(p, all1 ? 1 : all0 ? 0 : 2);
    }
}

BOOL STreeCtrl::SetCheckState(HSTREEITEM h, BOOL check)
{
    if (!h || is_marker(h))
        return FALSE;
    m_updating++;
    // The subtree is set first, so the ancestor pass reads the new values.
    SetSubtree(item_of(h), check ? 1 : 0);
    RecomputeAncestors(item_of(h));
    m_updating--;
    return TRUE;
}

BOOL STreeCtrl::MarkCheckState(HSTREEITEM h, int value)
{
    if (!h || is_marker(h) || value < 0 || value > 2)
        return FALSE;
    m_updating++;
    ApplyValue(item_of(h), value);
    RecomputeAncestors(item_of(h));
    m_updating--;
    return TRUE;
}

void STreeCtrl::OnUserCheck(HSTREEITEM h, BOOL check)
{
    // The event fires only when the handle is accepted.
    if (!SetCheckState(h, check))
        return;
    EventTCCheckState evt(this);
    evt.hItem = h;
    evt.uCheckState = check ? 1 : 0;
    FireEvent(evt);
}

} // namespace SOUI
