// Window messages across threads. A message sent from another thread waits in a
// queue until the user-interface thread handles it (in its event loop, or in the
// stop path's wait); the sender blocks on its own record until then, or until the
// window goes, when the answer is 0.
#include "platform/kit/hostwnd.h"
#include "platform/kit/kit_widget.h"
#include "platform/kit/window_registry.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace SOUI {

namespace {

// Lives on the sending thread's stack; the queue holds only its address, and every field after the
// inputs is written under the registry mutex.
struct SentMessage {
    HWND hwnd;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    LRESULT result = 0;
    bool done = false;
    // The sender's BOOL answer; it stays false when the window was gone before the message could
    // run.
    bool delivered = false; // the window's procedure received it
};

struct Registry {
    std::mutex mx;
    std::condition_variable doneCv;   // senders wait here
    std::condition_variable queuedCv; // the stop path's wait wakes here
    std::unordered_map<HWND, SNativeWnd *> windows;
    std::deque<SentMessage *> queue;
    // Next handle to hand out; handles start at 0x10000 and step by 4, so none is null.
    uintptr_t next = 0x10000;
    // Cleared when that window is unregistered.
    HWND lastActive = nullptr;
};

Registry &reg()
{
    static Registry *r = new Registry; // outlives every window and thread
    return *r;
}

// Qt's event queue delivers an event after it was posted, but ThreadSanitizer can't see
// inside Qt (it is not instrumented) and would take what the event carries across as
// unordered; the kit marks that handoff for it. Nothing in other builds.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
#define KIT_EVENT_POSTED(e) __tsan_release(e)
#define KIT_EVENT_RECEIVED(e) __tsan_acquire(e)
#else
#define KIT_EVENT_POSTED(e) ((void)(e))
#define KIT_EVENT_RECEIVED(e) ((void)(e))
#endif

// A message posted to a window, or (hwnd null) a call to handle the messages other
// threads have sent: the kit's own event, so that what it carries is ours alone.
class KitMessageEvent : public QEvent {
public:
    KitMessageEvent(HWND h, UINT m, WPARAM w, LPARAM l) : QEvent(Kind()), hwnd(h), msg(m), wp(w), lp(l) {}
    static QEvent::Type Kind()
    {
        // Each event class registers its own type once, on first use; later calls return the same
        // value.
        static const int kind = QEvent::registerEventType();
        return static_cast<QEvent::Type>(kind);
    }
    HWND hwnd;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
};

// A call to run on the user-interface thread (PostUiCall).
class KitCallEvent : public QEvent {
public:
    explicit KitCallEvent(std::function<void()> c) : QEvent(Kind()), call(std::move(c)) {}
    static QEvent::Type Kind()
    {
        static const int kind = QEvent::registerEventType();
        return static_cast<QEvent::Type>(kind);
    }
    std::function<void()> call;
};

void deliver(const KitMessageEvent &e);

// Receives the kit's events on the user-interface thread.
class KitMessageReceiver : public QObject {
public:
    bool event(QEvent *e) override
    {
        KIT_EVENT_RECEIVED(e);
        // A call event runs its function when one is set; either way it is consumed here.
        if (e->type() == KitCallEvent::Kind()) {
            if (auto &call = static_cast<KitCallEvent *>(e)->call)
                call();
            return true;
        }
        if (e->type() != KitMessageEvent::Kind())
            return QObject::event(e);
        deliver(*static_cast<KitMessageEvent *>(e));
        return true;
    }
};

// Made on first use, from any thread, and handed to the user-interface thread.
void post(QEvent *e)
{
    // Built once, under the thread-safe initialisation of function statics, and moved to the
    // application's thread so every posted event is handled there; an application instance must
    // exist by the first call, which each caller checks.
    static KitMessageReceiver *receiver = [] {
        auto *r = new KitMessageReceiver;
        r->moveToThread(QCoreApplication::instance()->thread());
        return r;
    }();
    KIT_EVENT_POSTED(e);
    QCoreApplication::postEvent(receiver, e);
}

bool on_gui_thread()
{
    QCoreApplication *app = QCoreApplication::instance();
    // False when there is no application instance.
    return app && QThread::currentThread() == app->thread();
}

// Takes the registry mutex, so any thread may call it; it returns null for an unknown or
// unregistered handle.
SNativeWnd *lookup_gui(HWND hwnd)
{
    Registry &r = reg();
    std::lock_guard<std::mutex> lk(r.mx);
    auto it = r.windows.find(hwnd);
    return it == r.windows.end() ? nullptr : it->second;
}

void deliver(const KitMessageEvent &e)
{
    // Each SendMessage from another thread posts one such wake-up, and the drain handles every
    // queued message, so later wake-ups can find the queue empty and return at once.
    if (e.hwnd == nullptr) {
        WindowRegistry::DispatchSentMessages();
        return;
    }
    // A posted message whose window was unregistered before delivery is dropped.
    if (SNativeWnd *w = lookup_gui(e.hwnd)) {
        KitDispatchScope scope(dynamic_cast<SHostWnd *>(w));
        w->WndProc(e.msg, e.wp, e.lp);
    }
}

} // namespace

namespace WindowRegistry {

// Each registration takes the next handle in sequence.
HWND Register(SNativeWnd *wnd)
{
    Registry &r = reg();
    std::lock_guard<std::mutex> lk(r.mx);
    HWND h = reinterpret_cast<HWND>(r.next);
    r.next += 4;
    r.windows[h] = wnd;
    return h;
}

void Unregister(HWND hwnd)
{
    Registry &r = reg();
    std::lock_guard<std::mutex> lk(r.mx);
    r.windows.erase(hwnd);
    if (r.lastActive == hwnd)
        r.lastActive = nullptr;
    // Messages still queued for the departing window are answered with 0 and removed; delivered
    // stays false, so their senders get FALSE.
    for (auto it = r.queue.begin(); it != r.queue.end();) {
        if ((*it)->hwnd == hwnd) {
            (*it)->result = 0;
            (*it)->done = true;
            it = r.queue.erase(it);
        } else {
            ++it;
        }
    }
    // Every sender is woken, since one condition variable serves all records and each waiter
    // checks its own.
    r.doneCv.notify_all();
}

SNativeWnd *Lookup(HWND hwnd)
{
    return hwnd ? lookup_gui(hwnd) : nullptr;
}

void SetLastActive(HWND hwnd)
{
    Registry &r = reg();
    std::lock_guard<std::mutex> lk(r.mx);
    r.lastActive = hwnd;
}

HWND LastActive()
{
    Registry &r = reg();
    std::lock_guard<std::mutex> lk(r.mx);
    return r.lastActive;
}

// Pops one message at a time and resolves its window under the same lock, then runs WndProc
// unlocked so that the handler can send, post or unregister without deadlocking; returns how many
// messages it answered.
int DispatchSentMessages()
{
    Registry &r = reg();
    int count = 0;
    for (;;) {
        SentMessage *m;
        SNativeWnd *wnd;
        {
            std::lock_guard<std::mutex> lk(r.mx);
            if (r.queue.empty())
                return count;
            m = r.queue.front();
            r.queue.pop_front();
            auto it = r.windows.find(m->hwnd);
            wnd = it == r.windows.end() ? nullptr : it->second;
        }
        LRESULT result = 0;
        // A window unregistered before its message was popped gets no call; the sender sees result
        // 0 and FALSE.
        if (wnd) {
            KitDispatchScope scope(dynamic_cast<SHostWnd *>(wnd));
            result = wnd->WndProc(m->msg, m->wp, m->lp);
        }
        {
            std::lock_guard<std::mutex> lk(r.mx);
            m->result = result;
            m->delivered = wnd != nullptr;
            m->done = true;
        }
        // Notifying after the lock is released lets the woken sender take the mutex at once.
        r.doneCv.notify_all();
        count++;
    }
}

} // namespace WindowRegistry

void PostUiCall(std::function<void()> call)
{
    // Without an application the call is dropped and never runs.
    if (QCoreApplication::instance() != nullptr)
        post(new KitCallEvent(std::move(call)));
}

static std::atomic<int> &work_under_way()
{
    static std::atomic<int> count{0};
    return count;
}

// Counts objects alive on any thread; WorkUnderWayCount reads the total.
WorkUnderWay::WorkUnderWay()
{
    work_under_way().fetch_add(1);
}

WorkUnderWay::~WorkUnderWay()
{
    work_under_way().fetch_sub(1);
}

int WorkUnderWayCount()
{
    return work_under_way().load();
}

// Drains sent messages before each check of done, so threads that send to the user-interface
// thread while it waits here do not block it or themselves. Between checks it sleeps up to
// poll_ms, waking early when a message is queued; done() is therefore rechecked at least every
// poll_ms.
void WaitWhileProcessingSentMessages(const std::function<bool()> &done, DWORD poll_ms)
{
    Registry &r = reg();
    for (;;) {
        WindowRegistry::DispatchSentMessages();
        if (done())
            return;
        std::unique_lock<std::mutex> lk(r.mx);
        r.queuedCv.wait_for(lk, std::chrono::milliseconds(poll_ms), [&] { return !r.queue.empty(); });
    }
}

} // namespace SOUI

using namespace SOUI;

// Gives 0 both for a failed send and for a window that answered 0.
LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    LRESULT result = 0;
    SendMessageDelivered(hwnd, msg, wp, lp, &result);
    return result;
}

BOOL SendMessageDelivered(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT *result)
{
    if (result)
        *result = 0;
    if (!hwnd)
        return FALSE;
    // On the user-interface thread the procedure runs at once, nested in whatever handler called
    // this.
    if (on_gui_thread()) {
        SNativeWnd *w = lookup_gui(hwnd);
        if (!w)
            return FALSE;
        LRESULT r = w->WndProc(msg, wp, lp);
        if (result)
            *result = r;
        return TRUE;
    }
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return FALSE;
    Registry &r = reg();
    // The record stays valid because this thread blocks below until it is marked done.
    SentMessage m{hwnd, msg, wp, lp};
    {
        std::lock_guard<std::mutex> lk(r.mx);
        // The registration check and the enqueue share one lock, so an Unregister that follows
        // always finds and answers this record.
        if (!r.windows.count(hwnd))
            return FALSE;
        r.queue.push_back(&m);
    }
    // Wakes WaitWhileProcessingSentMessages when the user-interface thread is inside it rather
    // than in its event loop.
    r.queuedCv.notify_all();
    post(new KitMessageEvent(nullptr, 0, 0, 0));
    std::unique_lock<std::mutex> lk(r.mx);
    r.doneCv.wait(lk, [&] { return m.done; });
    if (result)
        *result = m.result;
    return m.delivered ? TRUE : FALSE;
}

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || !hwnd)
        return FALSE;
    {
        Registry &r = reg();
        std::lock_guard<std::mutex> lk(r.mx);
        // Registration is checked only now; a window that goes before delivery simply drops the
        // message.
        if (!r.windows.count(hwnd))
            return FALSE;
    }
    post(new KitMessageEvent(hwnd, msg, wp, lp));
    return TRUE;
}

BOOL IsWindow(HWND hwnd)
{
    Registry &r = reg();
    std::lock_guard<std::mutex> lk(r.mx);
    return hwnd && r.windows.count(hwnd) ? TRUE : FALSE;
}

BOOL ShowWindow(HWND hwnd, int cmd)
{
    SNativeWnd *w = lookup_gui(hwnd);
    return w ? w->ShowWindow(cmd) : FALSE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int w, int h, BOOL repaint)
{
    SNativeWnd *wnd = lookup_gui(hwnd);
    return wnd ? wnd->MoveWindow(x, y, w, h, repaint) : FALSE;
}

BOOL DestroyWindow(HWND hwnd)
{
    SNativeWnd *w = lookup_gui(hwnd);
    return w ? w->DestroyWindow() : FALSE;
}

BOOL GetWindowRect(HWND hwnd, RECT *rc)
{
    SNativeWnd *w = lookup_gui(hwnd);
    return w ? w->GetWindowRect(rc) : FALSE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable)
{
    SNativeWnd *w = lookup_gui(hwnd);
    return w ? w->EnableWindow(enable) : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd)
{
    SNativeWnd *w = lookup_gui(hwnd);
    return w && w->GetWidget()->isEnabled();
}

BOOL IsWindowVisible(HWND hwnd)
{
    SNativeWnd *w = lookup_gui(hwnd);
    return w && w->IsWindowVisible();
}

BOOL GetCursorPos(POINT *pt)
{
    if (!pt)
        return FALSE;
    QPoint p = QCursor::pos();
    pt->x = p.x();
    pt->y = p.y();
    return TRUE;
}

short GetKeyState(int vkey)
{
    Qt::KeyboardModifiers mods;
    if (!SOUI::KitInputModifiers(mods))
        mods = QGuiApplication::keyboardModifiers();
    // Only Control and Shift can read as down, with the high bit set as in Windows; every other
    // key, and the toggle bit, always read 0.
    bool down = (vkey == VK_CONTROL && (mods & Qt::ControlModifier)) || (vkey == VK_SHIFT && (mods & Qt::ShiftModifier));
    return down ? static_cast<short>(0x8000) : 0;
}

// DPI override set by SetScreenLogPixelsY; 0 means none.
static int g_logPixelsY = 0;

int GetScreenLogPixelsY()
{
    if (g_logPixelsY > 0)
        return g_logPixelsY;
    QScreen *screen = QGuiApplication::primaryScreen();
    // Without an override the primary screen's logical DPI is rounded, and 96 is used with no
    // screen.
    return screen ? qRound(screen->logicalDotsPerInchY()) : 96;
}

void SetScreenLogPixelsY(int dpi)
{
    // Zero or a negative value removes the override.
    g_logPixelsY = dpi > 0 ? dpi : 0;
}

int MulDiv(int number, int numerator, int denominator)
{
    if (denominator == 0)
        return -1;
    // The product is taken in 64 bits and rounded half away from zero: MulDiv(5, 3, 2) gives (15 +
    // 1) / 2 = 8, and MulDiv(-5, 3, 2) gives -8.
    int64_t product = static_cast<int64_t>(number) * numerator;
    int64_t half = (denominator < 0 ? -static_cast<int64_t>(denominator) : denominator) / 2;
    bool negative = (product < 0) != (denominator < 0);
    int64_t magnitude = (product < 0 ? -product : product) + half;
    int64_t q = magnitude / (denominator < 0 ? -static_cast<int64_t>(denominator) : denominator);
    if (negative)
        q = -q;
    // A zero denominator and a result outside int both give -1.
    if (q > INT32_MAX || q < INT32_MIN)
        return -1;
    return static_cast<int>(q);
}

int GetSystemMetrics(int index)
{
    // Both drag axes use Qt's single drag distance; any other index gives 0.
    if (index == SM_CXDRAG || index == SM_CYDRAG)
        return QApplication::startDragDistance();
    return 0;
}

BOOL SystemParametersInfoW(UINT action, UINT, void *pv, UINT)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (action != SPI_GETWORKAREA || pv == nullptr || screen == nullptr)
        return FALSE;
    const QRect area = screen->availableGeometry();
    *static_cast<RECT *>(pv) = RECT{area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
    return TRUE;
}
