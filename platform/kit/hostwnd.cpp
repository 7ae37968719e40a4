/*
 * Puts handle-based top-level windows on Qt widgets. SNativeWnd owns a top-level KitHostWidget,
 * registers it with WindowRegistry to get an HWND, and maps Win32-style calls (show, move, timers,
 * destroy) onto that widget; a handle counts only while the registry still maps it to the same
 * object. SHostWnd builds an element tree from a layout on Create, sends messages through its
 * message map and then DefWindowProc, and element events through HandleEvent and then OnDefEvent.
 * While a dispatch runs it defers freeing the tree. SHostDialog adds a nested modal loop, tracked
 * on a stack and ended once by EndDialog.
 */
#include "platform/kit/hostwnd.h"

#include "platform/kit/app.h"
#include "platform/kit/kit_widget.h"
#include "platform/kit/qt_bridge.h"
#include "platform/kit/values.h"
#include "platform/kit/window_registry.h"

#include <QApplication>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <set>

namespace SOUI {

SNativeWnd::SNativeWnd() = default;

SNativeWnd::~SNativeWnd()
{
    // DestroyWindow runs first, so WM_DESTROY is still sent while the handle is registered.
    if (m_hWnd)
        SNativeWnd::DestroyWindow();
    for (auto &t : m_timers)
        delete t.second;
    if (m_widget) {
        m_widget->Detach();
        // During a dispatch the widget may still be on the call stack handling an event, so its
        // deletion is left to the event loop.
        if (KitDispatchDepth() > 0)
            m_widget->deleteLater();
        else
            delete m_widget;
        m_widget = nullptr;
    }
}

BOOL SNativeWnd::IsWindow() const
{
    // After Unregister, or for a handle that maps to another window, this answers FALSE.
    return m_hWnd != nullptr && WindowRegistry::Lookup(m_hWnd) == this;
}

QWidget *SNativeWnd::GetWidget() const
{
    return m_widget;
}

SNativeWnd *SNativeWnd::FromHwnd(HWND hwnd)
{
    return WindowRegistry::Lookup(hwnd);
}

HWND SNativeWnd::HwndFromWidget(const QWidget *w)
{
    // Walks from a widget up through its parents to the first host widget; a host with no native
    // window, or a widget outside any host, gives null.
    for (; w; w = w->parentWidget())
        if (auto *h = dynamic_cast<const KitHostWidget *>(w))
            return h->Native() ? h->Native()->GetHwnd() : nullptr;
    return nullptr;
}

HWND SNativeWnd::CreateNative(HWND owner, bool frameless, bool translucent)
{
    // Without a QApplication no widget can exist, so this fails before changing any state.
    if (!QApplication::instance())
        return nullptr;
    m_hOwner = owner;
    m_widget = new KitHostWidget(this);
    Qt::WindowFlags flags = Qt::Window;
    if (frameless)
        flags |= Qt::FramelessWindowHint;
    m_widget->setWindowFlags(flags);
    if (translucent)
        m_widget->setAttribute(Qt::WA_TranslucentBackground);
    m_widget->setFocusPolicy(Qt::StrongFocus);
    m_hWnd = WindowRegistry::Register(this);
    return m_hWnd;
}

LRESULT SNativeWnd::SendMessage(UINT msg, WPARAM wp, LPARAM lp)
{
    return SendMessageW(m_hWnd, msg, wp, lp);
}

BOOL SNativeWnd::PostMessage(UINT msg, WPARAM wp, LPARAM lp)
{
    return PostMessageW(m_hWnd, msg, wp, lp);
}

BOOL SNativeWnd::ShowWindow(int cmd)
{
    if (!IsWindow())
        return FALSE;
    // The answer is the earlier visibility, not success.
    BOOL was = m_widget->isVisible();
    switch (cmd) {
    case SW_HIDE:
        m_widget->hide();
        break;
    case SW_SHOWMAXIMIZED:
        m_widget->showMaximized();
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
        m_widget->showMinimized();
        break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
        m_widget->showNormal();
        break;
    default:
        m_widget->show();
        break;
    }
    // Hiding, minimizing and SW_SHOWNOACTIVATE leave activation alone. Every other command raises
    // and activates the window and records it as the last active one.
    if (cmd != SW_HIDE && cmd != SW_SHOWNOACTIVATE && cmd != SW_SHOWMINIMIZED && cmd != SW_MINIMIZE) {
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            m_widget->raise(); // the test platform has no stacking
        m_widget->activateWindow();
        WindowRegistry::SetLastActive(m_hWnd);
    }
    return was;
}

BOOL SNativeWnd::MoveWindow(int x, int y, int w, int h, BOOL)
{
    if (!IsWindow())
        return FALSE;
    QSize old = m_widget->size();
    // A width or height below 1 is clamped to 1.
    m_widget->setGeometry(x, y, std::max(w, 1), std::max(h, 1));
    if (!m_widget->isVisible() && old != m_widget->size()) {
        // Qt holds the resize of a hidden window back until it shows; the layout
        // and WM_SIZE follow the new size now.
        QResizeEvent e(m_widget->size(), old);
        QApplication::sendEvent(m_widget, &e);
    }
    return TRUE;
}

BOOL SNativeWnd::CenterWindow(HWND center)
{
    if (!IsWindow())
        return FALSE;
    QRect area;
    SNativeWnd *c = center ? FromHwnd(center) : nullptr;
    // A hidden or minimized window to centre over is passed over for the screen's available area.
    // Example: an area at 0,0 sized 1920x1040 and a 400x300 window give a top-left corner at (760,
    // 370).
    if (c && c->m_widget->isVisible() && !c->m_widget->isMinimized()) {
        area = c->m_widget->frameGeometry();
    } else {
        QScreen *screen = m_widget->screen() ? m_widget->screen() : QGuiApplication::primaryScreen();
        if (!screen)
            return FALSE;
        area = screen->availableGeometry();
    }
    QSize sz = m_widget->size();
    m_widget->move(area.x() + (area.width() - sz.width()) / 2, area.y() + (area.height() - sz.height()) / 2);
    return TRUE;
}

BOOL SNativeWnd::GetWindowRect(LPRECT rc) const
{
    // Qt's geometry leaves out the frame, so this is the client area's place on screen;
    // GetClientRect gives the same size at origin 0,0.
    if (!IsWindow() || !rc)
        return FALSE;
    *rc = FromQRect(m_widget->geometry());
    return TRUE;
}

BOOL SNativeWnd::GetClientRect(LPRECT rc) const
{
    if (!IsWindow() || !rc)
        return FALSE;
    *rc = CRect(0, 0, m_widget->width(), m_widget->height());
    return TRUE;
}

BOOL SNativeWnd::IsWindowVisible() const
{
    return IsWindow() && m_widget->isVisible();
}

BOOL SNativeWnd::EnableWindow(BOOL enable)
{
    if (!IsWindow())
        return FALSE;
    // As in Win32, the answer is whether the window was disabled before the call, not whether it
    // is now.
    BOOL wasDisabled = !m_widget->isEnabled();
    m_widget->setEnabled(enable);
    return wasDisabled;
}

BOOL SNativeWnd::SetWindowText(LPCWSTR text)
{
    if (!IsWindow())
        return FALSE;
    m_widget->setWindowTitle(ToQ(text));
    return TRUE;
}

SStringW SNativeWnd::GetWindowText() const
{
    return IsWindow() ? FromQ(m_widget->windowTitle()) : SStringW();
}

UINT_PTR SNativeWnd::SetTimer(UINT_PTR id, UINT elapse)
{
    if (!IsWindow())
        return 0;
    // An id already in use is stopped and replaced, so each id has at most one timer.
    KillTimer(id);
    auto *t = new QTimer();
    t->setInterval(static_cast<int>(elapse));
    // The tick holds the handle and id, not this, and looks the window up each time, so a tick
    // after DestroyWindow has unregistered the handle does nothing.
    HWND hwnd = m_hWnd;
    QObject::connect(t, &QTimer::timeout, m_widget, [hwnd, id] {
        if (SNativeWnd *w = FromHwnd(hwnd)) {
            KitDispatchScope scope(dynamic_cast<SHostWnd *>(w));
            w->WndProc(WM_TIMER, id, 0);
        }
    });
    t->start();
    m_timers[id] = t;
    return id;
}

BOOL SNativeWnd::KillTimer(UINT_PTR id)
{
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return FALSE;
    it->second->stop();
    // deleteLater, because KillTimer may be called from a WM_TIMER handler running inside this
    // very timer's timeout.
    it->second->deleteLater();
    m_timers.erase(it);
    return TRUE;
}

BOOL SNativeWnd::Invalidate()
{
    if (!IsWindow())
        return FALSE;
    m_widget->update();
    return TRUE;
}

LRESULT SNativeWnd::WndProc(UINT, WPARAM, LPARAM)
{
    return 0;
}

BOOL SNativeWnd::DestroyWindow()
{
    if (!IsWindow())
        return FALSE;
    // WM_DESTROY is sent while the handle still resolves, so handlers can still use it.
    WndProc(WM_DESTROY, 0, 0);
    for (auto &t : m_timers) {
        t.second->stop();
        t.second->deleteLater();
    }
    m_timers.clear();
    HWND h = m_hWnd;
    // Senders waiting on this window get 0 from here on.
    WindowRegistry::Unregister(h);
    m_hWnd = nullptr;
    if (m_widget) {
        m_widget->hide();
        m_widget->setEnabled(true);
    }
    OnNativeDestroyed();
    return TRUE;
}

// ---- host windows ----

static std::set<const SHostWnd *> &live_hosts()
{
    // Holds the address of each constructed host not yet destroyed. IsLive only tests membership
    // and never dereferences, so it can be asked about a freed host.
    static std::set<const SHostWnd *> hosts;
    return hosts;
}

bool SHostWnd::IsLive(const SHostWnd *host)
{
    return host && live_hosts().count(host) != 0;
}

SHostWnd::SHostWnd(LPCWSTR layoutResId) : m_strLayout(layoutResId ? layoutResId : L"")
{
    live_hosts().insert(this);
}

SHostWnd::~SHostWnd()
{
    if (IsWindow())
        SHostWnd::DestroyWindow();
    // The tree is freed here even when DestroyWindow put it off, since the object itself is going.
    FreeTree();
    delete m_timelineTimer;
    live_hosts().erase(this);
}

HWND SHostWnd::Create(HWND owner, int x, int y, int cx, int cy)
{
    // A second Create on a live window answers the existing handle without reloading the layout.
    if (IsWindow())
        return m_hWnd;
    SApplication *app = SApplication::getSingletonPtr();
    if (!app)
        return nullptr;
    pugi::xml_document doc;
    if (!app->LoadXmlDocment(doc, m_strLayout)) {
        SLogW(L"layout [%s] was not found or is not well-formed", m_strLayout.c_str());
        return nullptr;
    }
    pugi::xml_node top = doc.document_element();
    // Each root attribute goes through the application's TranslateValue before it is parsed; a
    // missing width or height defaults to 300 or 200.
    auto attr = [&](const char *n) { return app->TranslateValue(S_CA2W(top.attribute(n).value(), CP_UTF8)); };
    int width = ParseIntOr(attr("width"), 300), height = ParseIntOr(attr("height"), 200);
    m_bResizable = ParseBool(attr("resizable"));
    m_bTranslucent = ParseBool(attr("translucent"));
    // Layouts draw their own frame and caption.
    if (!CreateNative(owner, true, m_bTranslucent))
        return nullptr;
    m_widget->setWindowTitle(ToQ(attr("title")));
    // bigIcon wins; smallIcon is used only when bigIcon is empty.
    SStringW icon = attr("bigIcon").empty() ? attr("smallIcon") : attr("bigIcon");
    if (!icon.empty()) {
        QImage img = LoadIconResource(icon);
        if (!img.isNull())
            m_widget->setWindowIcon(QIcon(QPixmap::fromImage(img)));
    }
    m_pRoot = new SRootWindow;
    m_pRoot->m_pContainer = this;
    m_pRoot->m_widget->setParent(m_widget);
    CRect margin;
    if (ParseMargin(attr("margin"), margin))
        m_pRoot->m_style.padding = margin;
    // Elements may sit in a <root> child or directly under the top element.
    pugi::xml_node rootNode = top.child("root");
    if (!rootNode)
        rootNode = top;
    {
        // A build failure is only logged; the window is still created with whatever the tree
        // holds.
        KitDispatchScope scope(this);
        if (!m_pRoot->InitFromXml(rootNode)) {
            SLogW(L"layout [%s] could not be built", m_strLayout.c_str());
        }
    }
    m_pRoot->m_widget->show();
    // A positive cx or cy overrides the layout's size, otherwise the layout's is used. Example:
    // Create(nullptr, 0, 0, 0, 400) on a 300x200 layout gives 300x400.
    int w = cx > 0 ? cx : width, h = cy > 0 ? cy : height;
    m_widget->setGeometry(x, y, std::max(w, 1), std::max(h, 1));
    // The root is laid out to the full client area before WM_CREATE, so handlers find elements
    // already placed.
    m_pRoot->OnRelayout(CRect(0, 0, m_widget->width(), m_widget->height()));
    // A WM_CREATE answer of -1 aborts: the window is destroyed and null returned.
    if (WndProc(WM_CREATE, 0, 0) == static_cast<LRESULT>(-1)) {
        DestroyWindow();
        return nullptr;
    }
    return m_hWnd;
}

BOOL SHostWnd::DestroyWindow()
{
    if (!IsWindow())
        return FALSE;
    SNativeWnd::DestroyWindow();
    if (m_timelineTimer)
        m_timelineTimer->stop();
    m_timeline.clear();
    m_pCapture = nullptr;
    // Freeing now would delete an element under its own call; LeaveDispatch frees the tree when
    // the outermost dispatch ends.
    if (m_dispatchDepth > 0)
        m_freePending = true; // one of our elements is still handling an event
    else
        FreeTree();
    // A modal loop running for this window ends with it, so DoModal returns.
    if (m_pLoop)
        m_pLoop->exit(0);
    return TRUE;
}

void SHostWnd::FreeTree()
{
    m_freePending = false;
    if (!m_pRoot)
        return;
    // m_pRoot is cleared before destruction, so a FreeTree or lookup reached during it finds no
    // tree.
    SWindow *root = m_pRoot;
    m_pRoot = nullptr;
    SWindow::DestroyWindowTree(root);
}

void SHostWnd::LeaveDispatch()
{
    // Only the outermost dispatch, back at depth 0, frees a pending tree.
    if (--m_dispatchDepth == 0 && m_freePending)
        FreeTree();
}

BOOL SHostWnd::HandleEvent(EventArgs *)
{
    return FALSE;
}

BOOL SHostWnd::OnDefEvent(EventArgs &)
{
    return FALSE;
}

BOOL SHostWnd::OnFireEvent(EventArgs &evt)
{
    // OnDefEvent runs only when HandleEvent declined; either one taking the event counts it as
    // handled.
    if (HandleEvent(&evt) || OnDefEvent(evt)) {
        evt.handled++;
        return TRUE;
    }
    return FALSE;
}

BOOL SHostWnd::ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT &, DWORD)
{
    return FALSE;
}

LRESULT SHostWnd::WndProc(UINT msg, WPARAM wp, LPARAM lp)
{
    LRESULT result = 0;
    // Default handling runs only when the map answers FALSE, and then the map's result is dropped.
    if (ProcessWindowMessage(m_hWnd, msg, wp, lp, result, 0))
        return result;
    return DefWindowProc(msg, wp, lp);
}

LRESULT SHostWnd::DefWindowProc(UINT msg, WPARAM wp, LPARAM)
{
    switch (msg) {
    case WM_CLOSE:
        DestroyWindow();
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of a system-command code are masked off before matching.
        switch (wp & 0xFFF0) {
        case SC_MINIMIZE:
            ShowWindow(SW_MINIMIZE);
            break;
        case SC_MAXIMIZE:
            ShowWindow(SW_SHOWMAXIMIZED);
            break;
        case SC_RESTORE:
            ShowWindow(SW_RESTORE);
            break;
        case SC_CLOSE:
            // SC_CLOSE is routed through WndProc as WM_CLOSE, so the message map and a dialog's
            // override get to handle it.
            WndProc(WM_CLOSE, 0, 0);
            break;
        }
        return 0;
    default:
        return 0;
    }
}

SWindow *SHostWnd::SetCapture(SWindow *wnd)
{
    SWindow *old = m_pCapture;
    m_pCapture = wnd;
    return old;
}

void SHostWnd::RegisterTimelineHandler(ITimelineHandler *handler)
{
    // A null or already registered handler is ignored, so each handler gets at most one call per
    // tick.
    if (!handler || std::find(m_timeline.begin(), m_timeline.end(), handler) != m_timeline.end())
        return;
    m_timeline.push_back(handler);
    if (!m_timelineTimer) {
        m_timelineTimer = new QTimer();
        m_timelineTimer->setInterval(10);
        // One 10 ms timer serves all handlers. Each tick walks a copy, so handlers may unregister
        // themselves or others; a handler removed earlier in the same tick is skipped, and one
        // added waits for the next tick.
        QObject::connect(m_timelineTimer, &QTimer::timeout, [this] {
            KitDispatchScope scope(this);
            std::vector<ITimelineHandler *> handlers = m_timeline;
            for (ITimelineHandler *h : handlers)
                if (std::find(m_timeline.begin(), m_timeline.end(), h) != m_timeline.end())
                    h->OnNextFrame();
        });
    }
    // Before the window exists the handler is recorded, but the timer is not started here.
    if (IsWindow())
        m_timelineTimer->start();
}

void SHostWnd::UnregisterTimelineHandler(ITimelineHandler *handler)
{
    m_timeline.erase(std::remove(m_timeline.begin(), m_timeline.end(), handler), m_timeline.end());
    // The timer is stopped once the last handler goes, and kept for reuse.
    if (m_timeline.empty() && m_timelineTimer)
        m_timelineTimer->stop();
}

// ---- dialogs ----

SHostDialog::SHostDialog(LPCWSTR layoutResId) : SHostWnd(layoutResId)
{
}

static std::vector<SHostDialog *> &modal_stack()
{
    // Dialogs whose modal loop is running, innermost last.
    static std::vector<SHostDialog *> stack;
    return stack;
}

SHostDialog *SHostDialog::GetActiveModal()
{
    return modal_stack().empty() ? nullptr : modal_stack().back();
}

INT_PTR SHostDialog::DoModal(HWND owner)
{
    // The window is created when it does not exist yet; a failed Create answers 0.
    if (!IsWindow() && !Create(owner))
        return 0;
    m_bEnding = false;
    m_nRetCode = 0;
    m_bModal = true;
    if (!owner)
        owner = GetActiveWindow();
    // The active window may be the dialog itself, which is not taken as its own owner and so is
    // never disabled.
    if (owner == m_hWnd)
        owner = nullptr;
    // WM_INITDIALOG may end the dialog or destroy the window; then it is never shown and no loop
    // runs.
    WndProc(WM_INITDIALOG, 0, 0);
    SNativeWnd *ownerWnd = owner ? FromHwnd(owner) : nullptr;
    if (!m_bEnding && IsWindow()) {
        CenterWindow(owner);
        // Owned: a window manager keeps the dialog above its owner, which a click on
        // the owner then can't raise over it.
        if (ownerWnd && ownerWnd->GetWidget() && ownerWnd->GetWidget()->windowHandle()) {
            // winId makes sure the native window exists, so windowHandle is not null for the
            // transient parent.
            m_widget->winId();
            if (QWindow *mine = m_widget->windowHandle())
                mine->setTransientParent(ownerWnd->GetWidget()->windowHandle());
        }
        ShowWindow(SW_SHOWNORMAL);
        if (ownerWnd)
            ownerWnd->EnableWindow(FALSE);
        QEventLoop loop;
        m_pLoop = &loop;
        modal_stack().push_back(this);
        // Checked again because showing the dialog may already have ended or destroyed it before
        // m_pLoop was set, when no exit could have reached the loop.
        if (!m_bEnding && IsWindow())
            loop.exec(QEventLoop::AllEvents);
        modal_stack().erase(std::find(modal_stack().begin(), modal_stack().end(), this));
        m_pLoop = nullptr;
        // The owner may have gone while the dialog ran.
        if (owner && (ownerWnd = FromHwnd(owner)) != nullptr)
            ownerWnd->EnableWindow(TRUE);
    }
    m_bModal = false;
    // The window is destroyed however the loop ended; without EndDialog the code stays 0.
    if (IsWindow())
        DestroyWindow();
    return m_nRetCode;
}

void SHostDialog::EndDialog(INT_PTR code)
{
    // The first call's code stands.
    if (m_bEnding)
        return;
    m_bEnding = true;
    m_nRetCode = code;
    // A running modal loop is exited; a dialog with no loop is only hidden and stays alive.
    if (m_pLoop)
        m_pLoop->exit(0);
    else if (!m_bModal && IsWindow())
        ShowWindow(SW_HIDE);
}

BOOL SHostDialog::OnDefEvent(EventArgs &evt)
{
    if (evt.GetID() != EVT_CMD)
        return FALSE;
    // Other commands, and every other event, answer FALSE and stay unhandled.
    if (evt.idFrom == IDOK || evt.idFrom == IDCANCEL || evt.idFrom == IDCLOSE) {
        EndDialog(evt.idFrom);
        return TRUE;
    }
    return FALSE;
}

LRESULT SHostDialog::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_CLOSE) {
        EndDialog(IDCANCEL);
        return 0;
    }
    if (msg == WM_KEYDOWN && (wp == VK_RETURN || wp == VK_ESCAPE)) {
        // Return looks for the IDOK button and Escape for IDCANCEL. The key is consumed with 0
        // even when no such button exists or it is hidden or disabled; other keys go to the host
        // defaults.
        SWindow *btn = FindChildByID(wp == VK_RETURN ? IDOK : IDCANCEL);
        if (btn && btn->IsVisible(TRUE) && !btn->IsDisabled(TRUE))
            btn->FireCommand();
        return 0;
    }
    return SHostWnd::DefWindowProc(msg, wp, lp);
}

} // namespace SOUI
