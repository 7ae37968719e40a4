#pragma once
// Drives modal dialogs: a test queues steps, each run on the next dialog whose modal
// loop is running (SHostDialog::GetActiveModal), inside that loop, once the dialog
// shows; a step typically presses one of its buttons by synthetic mouse input. Works
// for dialogs opened deep inside the code under test and for dialogs a step opens.
#include "platform/kit/hostwnd.h"

#include <deque>
#include <functional>
#include <initializer_list>
#include <vector>

class ModalDriver {
public:
    typedef std::function<void(SOUI::SHostDialog &)> Step;

    ModalDriver();
    ~ModalDriver();
    ModalDriver(const ModalDriver &) = delete;
    ModalDriver &operator=(const ModalDriver &) = delete;

    // The next dialog that opens gets this step.
    ModalDriver &then(Step step);
    // Shorthand: the next dialog gets its button of this name pressed.
    ModalDriver &press(const wchar_t *name);
    // The same with several buttons, pressed in turn (a folder chosen, then OK).
    ModalDriver &press(std::initializer_list<const wchar_t *> names);
    // Steps not yet run.
    size_t pending() const { return m_steps.size(); }
    // The layouts of the dialogs that opened, in order.
    std::vector<SStringW> opened;

    // A click in the middle of the dialog's visible, enabled element of this name;
    // false when there is none.
    static bool Press(SOUI::SHostDialog &dialog, const wchar_t *name);

private:
    void Poll();

    std::deque<Step> m_steps;
    std::vector<HWND> m_seen;
    bool m_alive = true;
    std::shared_ptr<bool> m_token;
};
