#pragma once
// SPathBar ("pathbar"): a breadcrumb bar. A row of items, each drawn as its text
// followed by " >"; pressing and releasing the button on one item raises
// EventPathCmd with its index.
#include "platform/kit/swnd.h"

#include <vector>

namespace SOUI {

enum { EVT_PATH_CMD = 10004000 }; // "on_path_cmd"

class EventPathCmd : public TplEventArgs<EventPathCmd> {
    SOUI_EVENT(EventPathCmd, L"on_path_cmd", EVT_PATH_CMD)
    int iItem = -1;
};

class SPathBar : public SWindow {
    SOUI_CLASS_NAME(SPathBar, SWindow, L"pathbar")
public:
    SPathBar();

    // Appends an item as wide as its text in the control's font plus the inner
    // margins and 24 pixels; answers 0.
    int AddItem(LPCWSTR text, DWORD data = 0);
    SStringW GetItemText(int index) const;
    BOOL SetItemData(int index, DWORD data);
    DWORD GetItemData(int index) const;
    int GetItemCount() const { return static_cast<int>(m_items.size()); }
    int GetItemWidth(int index) const;
    // Removes count items from start on (a negative count: all of them); nothing
    // when count is 0 or start is not an item.
    void DeleteItems(int start, int count);
    void DeleteAllItems();
    int GetHotItem() const { return m_nHotItem; }
    // The item under a point (only x counts), or -1.
    int HitTest(CPoint pt) const;

    HRESULT SetAttribute(const SStringW &name, const SStringW &value, BOOL loading) override;
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT &result) override;
    BOOL NeedRedrawWhenStateChange() override { return TRUE; }

protected:
    void OnPaint(IRenderTarget *rt) override;
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnLButtonUp(UINT flags, CPoint pt) override;
    void OnMouseMove(UINT flags, CPoint pt) override;
    void OnMouseLeave() override;

private:
    struct PathItem {
        SStringW text;
        int width = 0;
        DWORD data = 0;
    };
    ISkinObj *m_pSkin = nullptr;
    std::vector<PathItem> m_items;
    int m_nHotItem = -1;
};

} // namespace SOUI
