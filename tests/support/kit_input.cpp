/*
 * Sends synthetic Qt mouse, key, enter and leave events to the widgets behind SOUI windows, and
 * runs the event loop after each so a test sees settled state. settle also waits for the kit's
 * work-under-way count to reach zero unless a LeaveWorkInFlight is alive, and pump_until ends each
 * such wait with a test failure rather than a hang. cancel_folder_chooser records and dismisses a
 * modal folder dialog, and EventRecorder keeps each event it is handed for later lookup by source
 * or id.
 */
#include "support/kit_input.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace kit_input {

namespace {

// The window rectangle is in the same coordinates as pt, so subtracting its top-left gives
// widget-local coordinates; with top-left (100, 40), the point (130, 50) becomes (30, 10).
QPointF local_point(SWindow *w, CPoint pt)
{
    CPoint o = w->GetWindowRect().TopLeft();
    return QPointF(pt.x - o.x, pt.y - o.y);
}

void send_mouse(SWindow *w, QEvent::Type type, CPoint pt, Qt::MouseButton button, Qt::MouseButtons buttons,
                Qt::KeyboardModifiers mods)
{
    QWidget *qw = w->GetWidget();
    QPointF local = local_point(w, pt);
    QMouseEvent e(type, local, qw->mapToGlobal(local), button, buttons, mods);
    QApplication::sendEvent(qw, &e);
    settle();
}

} // namespace

// A count rather than a flag, so guards can nest, and settle waits for work again only after every
// guard is gone.
static int g_leave_work_in_flight = 0;

LeaveWorkInFlight::LeaveWorkInFlight()
{
    g_leave_work_in_flight++;
}

LeaveWorkInFlight::~LeaveWorkInFlight()
{
    g_leave_work_in_flight--;
}

void settle()
{
    // Several passes let events posted by handlers in one pass be handled in the next.
    for (int i = 0; i < 3; i++)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (SOUI::WorkUnderWayCount() == 0 || g_leave_work_in_flight > 0)
        return;
    // A read that never comes back fails the test rather than hanging it.
    pump_until([] { return SOUI::WorkUnderWayCount() == 0; });
    for (int i = 0; i < 3; i++)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void pump_until(const std::function<bool()> &done, int timeout_ms)
{
    QElapsedTimer t;
    t.start();
    // done is checked before the first pump, so a condition that already holds returns at once;
    // each pump runs for at most 5 ms.
    while (!done()) {
        // The failure is not fatal: the wait just ends and the caller goes on.
        if (t.elapsed() > timeout_ms) {
            ADD_FAILURE() << "timed out";
            return;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

void press(SWindow *w, CPoint pt, Qt::MouseButton button, Qt::KeyboardModifiers mods)
{
    send_mouse(w, QEvent::MouseButtonPress, pt, button, button, mods);
}

void release(SWindow *w, CPoint pt, Qt::MouseButton button, Qt::KeyboardModifiers mods)
{
    // The release reports no buttons held, since the one released is no longer down.
    send_mouse(w, QEvent::MouseButtonRelease, pt, button, Qt::NoButton, mods);
}

void move(SWindow *w, CPoint pt, Qt::MouseButtons held, Qt::KeyboardModifiers mods)
{
    send_mouse(w, QEvent::MouseMove, pt, Qt::NoButton, held, mods);
}

void click(SWindow *w, CPoint pt, Qt::MouseButton button, Qt::KeyboardModifiers mods)
{
    press(w, pt, button, mods);
    release(w, pt, button, mods);
}

void double_click(SWindow *w, CPoint pt, Qt::KeyboardModifiers mods)
{
    click(w, pt, Qt::LeftButton, mods);
    // The order is press, release, double-click, release.
    send_mouse(w, QEvent::MouseButtonDblClick, pt, Qt::LeftButton, Qt::LeftButton, mods);
    release(w, pt, Qt::LeftButton, mods);
}

void drag(SWindow *w, CPoint from, CPoint to, int steps)
{
    press(w, from);
    // steps is at least 1 so the division below is defined, and the last step always lands on to;
    // from (0,0) to (10,5) in 3 steps moves to (3,1), (6,3), (10,5).
    steps = std::max(steps, 1);
    for (int i = 1; i <= steps; i++)
        move(w, CPoint(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps), Qt::LeftButton);
    release(w, to);
}

void key(QWidget *target, int key, Qt::KeyboardModifiers mods)
{
    QKeyEvent down(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, mods);
    QApplication::sendEvent(target, &up);
    settle();
}

void type(QWidget *target, const QString &text)
{
    for (QChar c : text) {
        // Key code 0 carries only the character text; settle runs once after the whole text, not
        // after each character.
        QKeyEvent down(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &down);
        QKeyEvent up(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &up);
    }
    settle();
}

QStringList cancel_folder_chooser(const std::function<void()> &open, const QString &picture)
{
    QStringList texts;
    // open() blocks in the dialog's own modal loop, so a timer that fires inside that loop does
    // the work; once texts holds anything, later ticks do nothing, and reject() ends the loop so
    // open() returns.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *chooser = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (chooser == nullptr || !texts.isEmpty())
            return;
        for (QAbstractButton *b : chooser->findChildren<QAbstractButton *>())
            texts << b->text();
        for (QLabel *l : chooser->findChildren<QLabel *>())
            texts << l->text();
        if (!picture.isEmpty())
            chooser->grab().save(picture);
        chooser->reject();
    });
    poll.start();
    open();
    poll.stop();
    return texts;
}

void enter(SWindow *w, CPoint pt)
{
    QWidget *qw = w->GetWidget();
    QPointF local = local_point(w, pt);
    // The position and the window position are both given as the widget-local point.
    QEnterEvent e(local, local, qw->mapToGlobal(local));
    QApplication::sendEvent(qw, &e);
    settle();
}

void leave(SWindow *w)
{
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w->GetWidget(), &e);
    settle();
}

} // namespace kit_input

void EventRecorder::add(SOUI::EventArgs *e, bool host)
{
    if (on_event)
        on_event(e);
    // A copy is made only for ids with a registered copier; otherwise the entry keeps a null copy,
    // since the event pointer itself is not stored.
    auto it = m_copiers.find(e->GetID());
    std::shared_ptr<SOUI::EventArgs> copy = it == m_copiers.end() ? nullptr : it->second(e);
    entries.push_back({e->GetID(), e->nameFrom, host, copy});
}

std::vector<int> EventRecorder::ids(Source source) const
{
    std::vector<int> out;
    for (const Entry &e : entries)
        if (source == Any || e.host == (source == HostMap))
            out.push_back(e.id);
    return out;
}

std::vector<EventRecorder::Entry> EventRecorder::of(int id) const
{
    std::vector<Entry> out;
    for (const Entry &e : entries)
        if (e.id == id)
            out.push_back(e);
    return out;
}
