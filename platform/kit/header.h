#pragma once
// SHeaderCtrl ("header"): the column titles of a list. Items are addressed by their
// display index; each keeps its order value (its index when it was added), which
// stays with it when the user drags it to another place. A click raises
// EVT_HEADER_CLICK (when "sortHeader" is on), a width change EVT_HEADER_ITEMCHANGING,
// a drag to another place EVT_HEADER_ITEMSWAP (when "itemSwapEnable" is on).
#include "platform/kit/swnd.h"

class QHeaderView;
class QStandardItemModel;

namespace SOUI {

// Sort marks.
enum { ST_NULL = 0, ST_UP = 1, ST_DOWN = 2 };

#define SHDI_WIDTH 0x0001u
#define SHDI_TEXT 0x0002u
#define SHDI_SORTFLAG 0x0004u
#define SHDI_LPARAM 0x0008u
#define SHDI_ORDER 0x0010u
#define SHDI_ALL 0x001Fu

struct SHDITEM {
    UINT mask = SHDI_ALL;
    int cx = 0;
    SStringW text;
    UINT stFlag = ST_NULL;
    LPARAM lParam = 0;
    int iOrder = 0;
};

class SHeaderCtrl : public SWindow {
    SOUI_CLASS_NAME(SHeaderCtrl, SWindow, L"header")
public:
    SHeaderCtrl();
    ~SHeaderCtrl() override;
    HRESULT SetAttribute(const SStringW &name, const SStringW &value, BOOL loading) override;
    BOOL CreateChildren(pugi::xml_node node) override; // <items><item width="..">text</item></items>

    // Adds an item at a display index (-1 or past the end: last); answers its index.
    int InsertItem(int iItem, LPCWSTR text, int width, UINT sortFlag = ST_NULL, LPARAM data = 0);
    BOOL GetItem(int iItem, SHDITEM *item) const;
    BOOL SetItem(int iItem, const SHDITEM *item);
    int GetItemCount() const;
    int GetTotalWidth() const;
    int GetItemWidth(int iItem) const;
    BOOL SetItemWidth(int iItem, int width);
    BOOL SetItemSort(int iItem, UINT sortFlag);
    // The display index of the item with an order value, or -1.
    int GetItemIndexByOrder(int order) const;
    CRect GetItemRect(int iItem) const;
    BOOL DeleteItem(int iItem);
    void DeleteAllItems();
    BOOL IsItemSwapEnabled() const { return m_bItemSwapEnable; }
    BOOL IsSortHeader() const { return m_bSortHeader; }
    QHeaderView *GetHeaderView() const { return m_view; }

protected:
    void OnSize(UINT type, CSize size) override;
    void OnPaint(IRenderTarget *) override {}
    void RefreshTitle(int logical);

    QHeaderView *m_view;
    QStandardItemModel *m_model;
    std::vector<SHDITEM> m_items; // by order value (Qt's logical index)
    BOOL m_bItemSwapEnable = FALSE;
    BOOL m_bSortHeader = FALSE;
    BOOL m_bFixWidth = FALSE;
    bool m_internal = false;
};

} // namespace SOUI
