// The stop path's wait that keeps the windows served: a nested event loop that handles
// everything but the user's input until the awaited threads have ended.
#include "platform/kit/hostwnd.h"
#include "platform/kit/window_registry.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QWidget>

namespace SOUI {

namespace {

// Holds the user's input off every widget while a serving wait runs. A close is
// refused (ignored), so that the window stays.
class InputHold : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (!watched->isWidgetType())
            return false;
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::TabletMove:
            return true;
        case QEvent::Close:
            e->ignore();
            return true;
        default:
            return false;
        }
    }
};

int g_serving_waits = 0;
InputHold *g_hold = nullptr;

} // namespace

void WaitWhileServingWindows(const std::function<bool()> &done, DWORD poll_ms)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() != app->thread()) {
        WaitWhileProcessingSentMessages(done, poll_ms);
        return;
    }
    WindowRegistry::DispatchSentMessages();
    if (done())
        return;
    if (g_serving_waits++ == 0) {
        g_hold = new InputHold;
        app->installEventFilter(g_hold);
    }
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(static_cast<int>(poll_ms > 0 ? poll_ms : 1));
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.exit(0);
    });
    poll.start();
    loop.exec(QEventLoop::AllEvents);
    if (--g_serving_waits == 0) {
        app->removeEventFilter(g_hold);
        delete g_hold;
        g_hold = nullptr;
    }
    // The loop ends early only when the application quits its loops: the rest of the
    // wait serves what workers send.
    if (!done())
        WaitWhileProcessingSentMessages(done, poll_ms);
}

} // namespace SOUI
