// Window messages across threads. A message sent from another thread waits in a
// queue until the user-interface thread handles it (in its event loop, or in the
// stop path's wait); the sender blocks on its own record until then, or until the
// window goes, when the answer is 0.
#include "platform/kit/hostwnd.h"
#include "platform/kit/kit_widget.h"
#include "platform/kit/window_registry.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace SOUI {

namespace {

struct SentMessage {
    HWND hwnd;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    LRESULT result = 0;
    bool done = false;
    bool delivered = false; // the window's procedure received it
};

struct Registry {
    std::mutex mx;
    std::condition_variable doneCv;   // senders wait here
    std::condition_variable queuedCv; // the stop path's wait wakes here
    std::unordered_map<HWND, SNativeWnd *> windows;
    std::deque<SentMessage *> queue;
    uintptr_t next = 0x10000;
    HWND lastActive = nullptr;
};

Registry &reg()
{
    static Registry *r = new Registry; // outlives every window and thread
    return *r;
}

bool on_gui_thread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

SNativeWnd *lookup_gui(HWND hwnd)
{
    Registry &r = reg();
    std::lock_guard<std::mutex> lk(r.mx);
    auto it = r.windows.find(hwnd);
    return it == r.windows.end() ? nullptr : it->second;
}

} // namespace

namespace WindowRegistry {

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
    for (auto it = r.queue.begin(); it != r.queue.end();) {
        if ((*it)->hwnd == hwnd) {
            (*it)->result = 0;
            (*it)->done = true;
            it = r.queue.erase(it);
        } else {
            ++it;
        }
    }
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
        r.doneCv.notify_all();
        count++;
    }
}

} // namespace WindowRegistry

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
    SentMessage m{hwnd, msg, wp, lp};
    {
        std::lock_guard<std::mutex> lk(r.mx);
        if (!r.windows.count(hwnd))
            return FALSE;
        r.queue.push_back(&m);
    }
    r.queuedCv.notify_all();
    QMetaObject::invokeMethod(app, [] { WindowRegistry::DispatchSentMessages(); }, Qt::QueuedConnection);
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
        if (!r.windows.count(hwnd))
            return FALSE;
    }
    QMetaObject::invokeMethod(
        app,
        [hwnd, msg, wp, lp] {
            if (SNativeWnd *w = lookup_gui(hwnd)) {
                KitDispatchScope scope(dynamic_cast<SHostWnd *>(w));
                w->WndProc(msg, wp, lp);
            }
        },
        Qt::QueuedConnection);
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
    bool down = (vkey == VK_CONTROL && (mods & Qt::ControlModifier)) || (vkey == VK_SHIFT && (mods & Qt::ShiftModifier));
    return down ? static_cast<short>(0x8000) : 0;
}

static int g_logPixelsY = 0;

int GetScreenLogPixelsY()
{
    if (g_logPixelsY > 0)
        return g_logPixelsY;
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? qRound(screen->logicalDotsPerInchY()) : 96;
}

void SetScreenLogPixelsY(int dpi)
{
    g_logPixelsY = dpi > 0 ? dpi : 0;
}

int MulDiv(int number, int numerator, int denominator)
{
    if (denominator == 0)
        return -1;
    int64_t product = static_cast<int64_t>(number) * numerator;
    int64_t half = (denominator < 0 ? -static_cast<int64_t>(denominator) : denominator) / 2;
    bool negative = (product < 0) != (denominator < 0);
    int64_t magnitude = (product < 0 ? -product : product) + half;
    int64_t q = magnitude / (denominator < 0 ? -static_cast<int64_t>(denominator) : denominator);
    if (negative)
        q = -q;
    if (q > INT32_MAX || q < INT32_MIN)
        return -1;
    return static_cast<int>(q);
}

int GetSystemMetrics(int index)
{
    if (index == SM_CXDRAG || index == SM_CYDRAG)
        return QApplication::startDragDistance();
    return 0;
}
