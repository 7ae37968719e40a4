#pragma once
// STreeCtrl ("treectrl"): a tree of text items with icons from an icon skin, data
// words, and three-state check boxes: 0 nothing ticked, 1 all ticked, 2 partly.
// A click on a box ticks or clears the item and everything below it, recomputes
// every ancestor (1 when all its children are 1, 0 when all are 0, else 2) and
// raises EVT_TC_CHECKSTATE; a change of the selected item raises EVT_TC_SELCHANGED.
#include "platform/kit/swnd.h"

#include <QIcon>
#include <map>

class QTreeWidget;
class QTreeWidgetItem;

namespace SOUI {

#define STVI_ROOT ((SOUI::HSTREEITEM)(intptr_t)0xFFFF0000)
#define STVI_FIRST ((SOUI::HSTREEITEM)(intptr_t)0xFFFF0001)
#define STVI_LAST ((SOUI::HSTREEITEM)(intptr_t)0xFFFF0002)

#define TVE_COLLAPSE 0x0001u
#define TVE_EXPAND 0x0002u
#define TVE_TOGGLE 0x0003u

class STreeCtrl : public SWindow {
    SOUI_CLASS_NAME(STreeCtrl, SWindow, L"treectrl")
public:
    STreeCtrl();
    ~STreeCtrl() override;
    HRESULT SetAttribute(const SStringW &name, const SStringW &value, BOOL loading) override;

    // hAfter: STVI_FIRST, STVI_LAST or a sibling to insert after.
    HSTREEITEM InsertItem(LPCWSTR text, int image = -1, int selectedImage = -1, LPARAM data = 0,
                          HSTREEITEM parent = STVI_ROOT, HSTREEITEM after = STVI_LAST, BOOL ensureVisible = FALSE);
    BOOL DeleteItem(HSTREEITEM item);
    BOOL RemoveAllItems();
    BOOL DeleteAllItems() { return RemoveAllItems(); }
    int GetCount() const;

    HSTREEITEM GetRootItem() const;
    HSTREEITEM GetParentItem(HSTREEITEM item) const;
    HSTREEITEM GetChildItem(HSTREEITEM item, BOOL first = TRUE) const; // STVI_ROOT: the root items
    HSTREEITEM GetNextSiblingItem(HSTREEITEM item) const;
    HSTREEITEM GetPrevSiblingItem(HSTREEITEM item) const;
    // Depth first: the first child, else the next sibling of the item or of an ancestor.
    HSTREEITEM GetNextItem(HSTREEITEM item) const;
    HSTREEITEM GetSelectedItem() const;

    SStringW GetItemText(HSTREEITEM item) const;
    BOOL GetItemText(HSTREEITEM item, SStringW &text) const;
    BOOL SetItemText(HSTREEITEM item, LPCWSTR text);
    LPARAM GetItemData(HSTREEITEM item) const;
    BOOL SetItemData(HSTREEITEM item, LPARAM data);
    BOOL GetItemImage(HSTREEITEM item, int &image, int &selectedImage) const;
    BOOL SetItemImage(HSTREEITEM item, int image, int selectedImage);

    BOOL SelectItem(HSTREEITEM item, BOOL ensureVisible = TRUE);
    BOOL Expand(HSTREEITEM item, UINT code = TVE_EXPAND);
    BOOL IsExpanded(HSTREEITEM item) const;
    BOOL EnsureVisible(HSTREEITEM item);

    // 0, 1 or 2; 0 for no item.
    int GetCheckState(HSTREEITEM item) const;
    // Ticks or clears an item and everything below it and recomputes its ancestors
    // (no event: the caller changed it).
    BOOL SetCheckState(HSTREEITEM item, BOOL check);
    // Sets one item's value (0, 1 or 2) without touching what lies below it, then
    // recomputes its ancestors.
    BOOL MarkCheckState(HSTREEITEM item, int value);

    QTreeWidget *GetTreeWidget() const { return m_tree; }
    // The user's click on an item's box (also what tests drive).
    void OnUserCheck(HSTREEITEM item, BOOL check);

protected:
    void OnSize(UINT type, CSize size) override;
    void OnPaint(IRenderTarget *) override {}
    void ApplyValue(QTreeWidgetItem *item, int value);
    void SetSubtree(QTreeWidgetItem *item, int value);
    void RecomputeAncestors(QTreeWidgetItem *item);
    void RefreshIcon(QTreeWidgetItem *item);

    QTreeWidget *m_tree;
    BOOL m_bCheckBox = FALSE;
    int m_nItemHeight = 20;
    ISkinObj *m_pIconSkin = nullptr;
    std::map<int, QIcon> m_iconCache; // the icon skin's picture of each index drawn so far
    int m_updating = 0;
    QTreeWidgetItem *m_lastSel = nullptr;
};

} // namespace SOUI
