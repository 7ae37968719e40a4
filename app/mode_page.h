#pragma once
// The wizard's second page: the two recovery modes, back to the volumes, and next,
// which shows the scan page and starts the scan.
#include "platform/kit/event.h"
#include "platform/kit/swnd.h"

class CModeSelHandler {
public:
    virtual ~CModeSelHandler() = default;

    SOUI::SWindow *m_pPageRoot = nullptr; // "page_chmod"
    SOUI::SWindow *m_pRoot = nullptr;     // the main window's root element

    // "btn_mode_next", "btn_mode_preview" and the two radio buttons; others FALSE.
    virtual BOOL HandleEvent(SOUI::EventArgs *evt);
};

// The radio buttons' ids and the recovery modes they choose.
enum : int {
    ID_RADIO_UNDELETE = 65579, // "radio_1": recovery_mode 1
    ID_RADIO_DEEP = 65580,     // "radio_2": recovery_mode 3
};
