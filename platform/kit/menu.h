#pragma once
// The pop-up menu: its look from a menu resource ("SMENU:menu": item height, colours,
// font, widths), its items appended at run time, shown at a screen point; the chosen
// item's id reaches the owner window as WM_COMMAND (zero high word).
#include "platform/kit/sstring.h"
#include "platform/kit/types.h"

#include <vector>

class QMenu;

namespace SOUI {

#define MF_STRING 0x0000u
#define TPM_LEFTALIGN 0x0000u
#define TPM_RETURNCMD 0x0100u

class SMenu {
public:
    SMenu();
    ~SMenu();
    SMenu(const SMenu &) = delete;
    SMenu &operator=(const SMenu &) = delete;

    // The look from a menu resource ("SMENU:menu"); false when it is missing.
    BOOL LoadMenu(LPCWSTR resId);
    BOOL AppendMenu(UINT flags, UINT_PTR id, LPCWSTR text);
    // Shows the menu at a screen point and waits for a choice. The chosen id is posted
    // to owner as WM_COMMAND, or answered with TPM_RETURNCMD; 0 when none was chosen.
    UINT TrackPopupMenu(UINT flags, int x, int y, HWND owner);

    struct Item {
        UINT_PTR id;
        SStringW text;
    };
    const std::vector<Item> &Items() const { return m_items; }
    // The menu that is being shown now, or null (tests choose an item through it).
    static SMenu *GetShown();
    // Chooses an item of the shown menu as a click on it would; false when none matches.
    BOOL ChooseShownItem(UINT_PTR id);

private:
    std::vector<Item> m_items;
    QMenu *m_menu;
    UINT_PTR m_chosen = 0;
};

} // namespace SOUI
