#pragma once
// Synthetic mouse input for kit elements and a recorder of the events they raise.
//
// Mouse: points are in the host window's client coordinates (the kit's); each call
// sends the Qt events a real mouse produces to the element's widget
// (QApplication::sendEvent) and then lets pending repaints run, as they would
// between real mouse events. Use on a shown host window.
//
// Events: an EventRecorder keeps copies of the events it sees, from an element's
// subscribers (watch<T>) or from a host window's event map (RecordingHost).
#include "platform/kit/hostwnd.h"

#include <QString>
#include <QStringList>
#include <Qt>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QWidget;

namespace kit_input {

using SOUI::CPoint;
using SOUI::SWindow;

// One button goes down / up at a point; the modifiers are those held meanwhile
// (GetKeyState sees them while the element handles the event).
void press(SWindow *w, CPoint pt, Qt::MouseButton button = Qt::LeftButton,
           Qt::KeyboardModifiers mods = Qt::NoModifier);
void release(SWindow *w, CPoint pt, Qt::MouseButton button = Qt::LeftButton,
             Qt::KeyboardModifiers mods = Qt::NoModifier);
// The pointer moves to a point with these buttons held.
void move(SWindow *w, CPoint pt, Qt::MouseButtons held = Qt::NoButton, Qt::KeyboardModifiers mods = Qt::NoModifier);
// Press and release at one point.
void click(SWindow *w, CPoint pt, Qt::MouseButton button = Qt::LeftButton,
           Qt::KeyboardModifiers mods = Qt::NoModifier);
// As Qt delivers a double-click: press, release, double-click, release.
void double_click(SWindow *w, CPoint pt, Qt::KeyboardModifiers mods = Qt::NoModifier);
// Press at from, move to to in steps equal moves with the left button held, release at to.
void drag(SWindow *w, CPoint from, CPoint to, int steps = 4);
// The pointer enters / leaves the element.
void enter(SWindow *w, CPoint pt);
void leave(SWindow *w);
// Keyboard, to a widget (an edit's line, a window): a key goes down and up with the
// modifiers held; text is typed one character at a time.
void key(QWidget *target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier);
void type(QWidget *target, const QString &text);
// Runs open(), which shows the system's folder chooser; once it shows, takes the texts
// of its buttons and labels, saves a picture of it as `picture` (when given) and
// cancels it. The texts, empty when no chooser showed.
QStringList cancel_folder_chooser(const std::function<void()> &open, const QString &picture = QString());
// Runs the repaints and other posted work that are due, and waits (serving events) for
// the work under way off the user-interface thread to come back (a preview's read),
// unless a LeaveWorkInFlight lives.
void settle();
// While one lives, input and settle() leave work under way as it is: for a test that
// watches a read in flight.
struct LeaveWorkInFlight {
    LeaveWorkInFlight();
    ~LeaveWorkInFlight();
    LeaveWorkInFlight(const LeaveWorkInFlight &) = delete;
    LeaveWorkInFlight &operator=(const LeaveWorkInFlight &) = delete;
};
// Handles events until done() holds; a test failure after timeout_ms.
void pump_until(const std::function<bool()> &done, int timeout_ms = 120000);

} // namespace kit_input

// Copies of events as a page would receive them.
class EventRecorder {
public:
    struct Entry {
        int id;
        SStringW from; // the sender's name
        bool host;           // seen by the host's event map (else by a subscriber)
        std::shared_ptr<SOUI::EventArgs> args;
        template <class T> const T &as() const { return static_cast<const T &>(*args); }
    };

    // Records the element's events of class T (and lets the host recorder copy them).
    template <class T> void watch(SOUI::SWindow *w)
    {
        know<T>();
        w->GetEventSet()->subscribeEvent(T::EventID, [this](SOUI::EventArgs *e) {
            add(e, false);
            return false;
        });
    }
    // Lets the recorder copy events of class T that reach a host's event map.
    template <class T> void know()
    {
        m_copiers[T::EventID] = [](SOUI::EventArgs *e) -> std::shared_ptr<SOUI::EventArgs> {
            return std::make_shared<T>(static_cast<const T &>(*e));
        };
    }
    // From a host's event map (RecordingHost calls it).
    void record_host(SOUI::EventArgs *e) { add(e, true); }

    // Runs on each event before it is recorded (a test's handler: veto, re-entry).
    std::function<void(SOUI::EventArgs *)> on_event;

    enum Source { Any, Subscriber, HostMap };
    std::vector<Entry> entries;
    // The ids recorded, in order, from one source or from both.
    std::vector<int> ids(Source source = Any) const;
    // The entries of one id.
    std::vector<Entry> of(int id) const;
    void clear() { entries.clear(); }

private:
    void add(SOUI::EventArgs *e, bool host);
    std::map<int, std::function<std::shared_ptr<SOUI::EventArgs>(SOUI::EventArgs *)>> m_copiers;
};

// A host window (SHostWnd, or a page's own class) whose event map records every
// event before the window's own map handles it.
template <class Host = SOUI::SHostWnd> class RecordingHost : public Host {
public:
    using Host::Host;
    EventRecorder events;
    BOOL HandleEvent(SOUI::EventArgs *e) override
    {
        events.record_host(e);
        return Host::HandleEvent(e);
    }
};
