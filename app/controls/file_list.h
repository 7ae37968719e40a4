#pragma once
// SFileList ("filelist"): the scrolling list of the disk page and the scan page.
// Rows of text cells in the columns of a header child; every row carries a check
// flag (the tick with check boxes on, the selection mark otherwise), an icon number
// and a pointer for the page. Cells are addressed by a column's order value, so a
// column the user drags elsewhere keeps its cells.
#include "app/controls/file_list_events.h"
#include "platform/kit/header.h"
#include "platform/kit/panel.h"

#include <map>
#include <memory>
#include <vector>

namespace SOUI {

struct FileListSubItem {
    std::unique_ptr<wchar_t[]> text; // null until the cell is first set
    int length = 0;
};

struct FileListRow {
    BYTE check = 0;
    int icon = -1; // -1 draws no icon
    void *data = nullptr; // the page's; never read or freed here
    std::vector<FileListSubItem> cells;
};

// Three-way row comparison for SortItems.
typedef int (*FileListCompare)(void *ctx, const FileListRow *a, const FileListRow *b);

// The context CompareSubItemText takes: the cell index and the sort mark.
struct FileListSortContext {
    int cell;
    UINT mark;
};
// Case-insensitive by the user's locale; rows without text in the cell come first in
// ascending order (mark ST_UP) and last otherwise.
int CompareSubItemText(void *ctx, const FileListRow *a, const FileListRow *b);

class SFileList : public SPanel {
    SOUI_CLASS_NAME(SFileList, SPanel, L"filelist")
public:
    SFileList();
    ~SFileList() override;

    HRESULT SetAttribute(const SStringW &name, const SStringW &value, BOOL loading) override;
    BOOL CreateChildren(pugi::xml_node node) override;
    void OnRelayout(const CRect &rc) override;
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT &result) override;
    BOOL OnScroll(BOOL vertical, UINT code, int pos) override;

    // Rows. Out-of-range indexes answer the empty value and change nothing.
    int InsertItem(int index, LPCWSTR text, int icon = -1);
    BOOL SetSubItemText(int row, int cell, LPCWSTR text);
    SStringW GetItemText(int row) const;
    SStringW GetSubItemText(int row, int cell) const;
    int GetItemIcon(int row) const;
    BOOL SetItemData(int row, void *data);
    void *GetItemData(int row) const;
    int GetCheckState(int row) const;
    BOOL SetCheckState(int row, int check);
    int GetCheckedItemCount() const;
    int GetFirstCheckedItem() const;
    int GetLastCheckedItem() const;
    int GetSelectedItem() const { return m_nSelectItem; }
    void SetSelectedItem(int index);
    int GetHotItem() const { return m_nHoverItem; }
    int GetPressedItem() const { return m_nPressItem; }
    int GetItemCount() const;
    int GetColumnCount() const;
    int GetTopIndex() const;
    int GetCountPerPage(BOOL partial) const;
    CRect GetListRect() const;
    void DeleteItem(int row);
    void DeleteAllItems();
    SHeaderCtrl *GetHeaderCtrl() const { return m_pHeader; }

    // Columns: through the header, the rows follow.
    int InsertColumn(int index, LPCWSTR text, int width, LPARAM data = 0);
    BOOL DeleteColumn(int column);

    // Geometry, hit tests and repainting.
    void RedrawItem(int row);
    CRect GetSubItemRect(int row, int cell) const;
    // The row under a point (window coordinates), or -1.
    int HitTest(CPoint pt) const;
    // 0 elsewhere on the row, 1 on its check box, 2 on its label.
    int HitCheckBox(int row, CPoint pt) const;
    CPoint GetScrollOrigin() const { return m_ptOrigin; }

    // Selection and sorting.
    void SelectItem(int oldIndex, int newIndex, BOOL toggle);
    BOOL SortItems(FileListCompare compare, void *ctx);
    BOOL SetSortColumn(int column, BOOL ascending);

    // The attributes as the control holds them.
    int GetItemHeight() const { return m_nItemHeight; }
    int GetHeaderHeight() const { return m_nHeaderHeight; }
    BOOL IsCheckBoxOn() const { return m_bCheckBox; }
    BOOL IsMultiSelection() const { return m_bMultiSelection; }
    BOOL IsHotTrack() const { return m_bHotTrack; }
    COLORREF GetItemBkgnd() const { return m_crItemBg; }
    COLORREF GetItemBkgnd2() const { return m_crItemBg2; }
    COLORREF GetItemSelBkgnd() const { return m_crItemSelBg; }
    COLORREF GetItemHotBkgnd() const { return m_crItemHotBg; }
    COLORREF GetTextColor() const { return m_crText; }
    COLORREF GetSelTextColor() const { return m_crSelText; }
    CPoint GetIconOffset() const { return m_ptIcon; }
    CPoint GetTextOffset() const { return m_ptText; }
    ISkinObj *GetItemSkin() const { return m_pItemSkin; }
    ISkinObj *GetIconSkin() const { return m_pIconSkin; }
    ISkinObj *GetCheckSkin() const { return m_pCheckSkin; }

protected:
    // Draws one row into a render target: background, check box, icon and the cells
    // in the header's display order.
    virtual void DrawItem(IRenderTarget *rt, CRect rc, int row);

    void OnPaint(IRenderTarget *rt) override;
    void OnSize(UINT type, CSize size) override;
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnLButtonUp(UINT flags, CPoint pt) override;
    void OnLButtonDbClick(UINT flags, CPoint pt) override;
    void OnRButtonDown(UINT flags, CPoint pt) override;
    void OnRButtonUp(UINT flags, CPoint pt) override;
    void OnMouseMove(UINT flags, CPoint pt) override;
    void OnMouseLeave() override;

    void UpdateScrollBar();
    void UpdateHeaderCtrl();
    bool OnHeaderClick(EventArgs *e);
    bool OnHeaderSizeChanging(EventArgs *e);
    bool OnHeaderSwap(EventArgs *e);

private:
    // The rectangle of row i before it is clipped (64-bit arithmetic, clamped).
    CRect RowRect(int row) const;
    int RowsPerPage() const; // rounded up, at least 1
    // Whether the pointer has left the drag box around a press point.
    static bool BeyondDragDistance(CPoint from, CPoint to);
    // Band painting: sets the flags of a drawn row from the band.
    void ApplyBand(int row, const CRect &rc, int &lastInBand);
    void EndBand();
    void FireClick(int row);

    int m_nHeaderHeight = 20;
    int m_nItemHeight = 20;
    int m_nSelectItem = -1;
    int m_nHoverItem = -1;
    int m_nPressItem = -1;
    int m_nFirstColIndent = 0;
    BOOL m_bHotTrack = FALSE;
    BOOL m_bCheckBox = FALSE;
    BOOL m_bMultiSelection = FALSE;
    BOOL m_bBandActive = FALSE;
    BOOL m_bDragStarted = FALSE;
    BYTE m_bDbClick = 0;
    CPoint m_ptIcon{-1, -1};
    CPoint m_ptText{-1, -1};
    CPoint m_ptBandStart, m_ptBandEnd;
    COLORREF m_crItemBg = 0xFFFFFFFF;
    COLORREF m_crItemBg2 = 0xFFE2E2E2;
    COLORREF m_crItemSelBg = 0xFFFFE8C8;
    COLORREF m_crItemHotBg = 0x80FFE8C8;
    COLORREF m_crText = 0xFF000000;
    COLORREF m_crSelText = 0xFF000000;
    ISkinObj *m_pItemSkin = nullptr;
    ISkinObj *m_pIconSkin = nullptr;
    ISkinObj *m_pCheckSkin = nullptr;
    std::vector<FileListRow> m_rows;
    CPoint m_ptOrigin;
    SHeaderCtrl *m_pHeader = nullptr;

    // Where the left button went down, and the flags a band found on the rows it
    // changed (row, flag before the band), to report them when it ends.
    CPoint m_ptPress;
    std::map<int, BYTE> m_bandChanged;
};

} // namespace SOUI
