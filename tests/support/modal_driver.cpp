/*
 * Runs queued steps against modal dialogs by polling on a one-millisecond single-shot timer that
 * re-arms itself before it looks at the active dialog. Each dialog window gets the front step once
 * and is recorded in opened. A shared token lets timers still pending see that the driver is gone.
 */
#include "support/modal_driver.h"

#include "support/kit_input.h"

#include <QTimer>
#include <algorithm>
#include <memory>

using namespace SOUI;

ModalDriver::ModalDriver() : m_token(std::make_shared<bool>(true))
{
    Poll();
}

ModalDriver::~ModalDriver()
{
    *m_token = false;
}

ModalDriver &ModalDriver::then(Step step)
{
    m_steps.push_back(std::move(step));
    return *this;
}

ModalDriver &ModalDriver::press(const wchar_t *name)
{
    return press({name});
}

ModalDriver &ModalDriver::press(std::initializer_list<const wchar_t *> names)
{
    std::vector<SStringW> all(names.begin(), names.end());
    return then([all](SHostDialog &dialog) {
        // The names are pressed in turn, and the loop continues even when an earlier Press finds
        // nothing, since its result is ignored.
        for (const SStringW &n : all)
            Press(dialog, n.c_str());
    });
}

bool ModalDriver::Press(SHostDialog &dialog, const wchar_t *name)
{
    SWindow *w = dialog.FindChildByName(name);
    if (w == nullptr || !w->IsVisible(TRUE) || w->IsDisabled(TRUE))
        return false;
    CRect r = w->GetWindowRect();
    // Clicks the centre of the element's rect: left 10, right 50, top 0 and bottom 20 give (30,
    // 10).
    kit_input::click(w, CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    return true;
}

void ModalDriver::Poll()
{
    // A fresh single shot each time: a step may open a dialog whose loop must see the
    // next poll while this one still runs.
    std::weak_ptr<bool> token = m_token;
    QTimer::singleShot(1, [this, token] {
        auto alive = token.lock();
        if (!alive || !*alive)
            return;
        // Re-arming before the step runs keeps polling alive while the step below runs a nested
        // modal loop.
        Poll();
        SHostDialog *dialog = SHostDialog::GetActiveModal();
        if (dialog == nullptr || m_steps.empty() || !dialog->IsWindowVisible() || dialog->IsEnding())
            return;
        HWND hwnd = dialog->GetHwnd();
        // A dialog that already took a step is skipped, so one dialog never consumes two steps.
        if (std::find(m_seen.begin(), m_seen.end(), hwnd) != m_seen.end())
            return;
        m_seen.push_back(hwnd);
        opened.push_back(dialog->GetLayoutId());
        // The step leaves the queue before it runs, so a dialog it opens gets the next step.
        Step step = std::move(m_steps.front());
        m_steps.pop_front();
        step(*dialog);
    });
}
