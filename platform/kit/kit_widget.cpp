/*
 * Turns Qt events on the widgets behind elements (KitWidget) and host windows (KitHostWidget) into
 * Windows-style messages. Element widgets pass mouse, key, wheel, focus, paint and input-method
 * events to their SWindow through SSendMessage, while host widgets send size, close and key
 * messages to the native window's WndProc. Every event such a widget handles runs inside a
 * KitDispatchScope, which raises a global depth and brackets the host's dispatch. Input events
 * also run inside an InputScope, which publishes their modifiers for GetKeyState. The free helpers
 * translate Qt keys, key events and mouse buttons into virtual-key codes, key lParams and MK_*
 * flags.
 */
#include "platform/kit/kit_widget.h"

#include "platform/kit/qt_bridge.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace SOUI {

// Nesting count of live KitDispatchScope objects; an event handled inside another event's handler
// raises it above 1.
static int g_dispatchDepth = 0;
// Nesting count of active InputScope objects; while above zero, g_inputMods holds the modifiers of
// the innermost input event.
static int g_inputDepth = 0;
static Qt::KeyboardModifiers g_inputMods;

namespace {
// Keeps the modifiers of an input event while a kit widget handles it.
class InputScope {
public:
    // Only input events (keys, mouse, wheel and the like) take part; any other event leaves the
    // globals untouched, so a paint during a key press still reports that key press's modifiers.
    explicit InputScope(QEvent *e) : m_active(e->isInputEvent())
    {
        if (!m_active)
            return;
        // The outer event's modifiers are kept so that, when a nested input event ends, its
        // destructor restores them rather than clearing them.
        m_saved = g_inputMods;
        g_inputMods = static_cast<QInputEvent *>(e)->modifiers();
        g_inputDepth++;
    }
    ~InputScope()
    {
        if (!m_active)
            return;
        g_inputMods = m_saved;
        g_inputDepth--;
    }
    InputScope(const InputScope &) = delete;
    InputScope &operator=(const InputScope &) = delete;

private:
    bool m_active;
    Qt::KeyboardModifiers m_saved;
};
} // namespace

// Leaves mods untouched when it returns false, so the caller must supply its own fallback.
bool KitInputModifiers(Qt::KeyboardModifiers &mods)
{
    if (g_inputDepth == 0)
        return false;
    mods = g_inputMods;
    return true;
}

int KitDispatchDepth()
{
    return g_dispatchDepth;
}

KitDispatchScope::KitDispatchScope(SHostWnd *host) : m_host(host)
{
    // The depth rises even with a null host, so events on widgets without a host window still
    // count.
    g_dispatchDepth++;
    if (m_host)
        m_host->EnterDispatch();
}

KitDispatchScope::~KitDispatchScope()
{
    // The host can be destroyed by the handler that ran inside this scope, so LeaveDispatch is
    // called only while IsLive still finds it; the depth falls either way.
    if (m_host && SHostWnd::IsLive(m_host))
        m_host->LeaveDispatch();
    g_dispatchDepth--;
}

UINT VirtualKeyFromQt(int key)
{
    // Letter and digit virtual-key codes equal their uppercase ASCII characters: Key_C gives 'A' +
    // 2 = 'C' and Key_7 gives '7'.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<UINT>('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return static_cast<UINT>('0' + (key - Qt::Key_0));
    // Function keys map consecutively: Key_F3 gives 0x70 + 2 = 0x72. Keys past F12 fall to the
    // switch and give 0.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return static_cast<UINT>(0x70 + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_Tab:
        return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Shift:
        return VK_SHIFT;
    case Qt::Key_Control:
        return VK_CONTROL;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_Delete:
        return VK_DELETE;
    default:
        return 0;
    }
}

// The low word is always a repeat count of 1; the high word carries only the KF_REPEAT and
// KF_EXTENDED flags, with no scan code.
LPARAM KeyMessageLParam(const QKeyEvent *e)
{
    WORD high = 0;
    if (e->isAutoRepeat())
        high |= KF_REPEAT;
    switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Insert:
    case Qt::Key_Delete:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        high |= KF_EXTENDED;
        break;
    case Qt::Key_Enter:
        // Qt reports Key_Enter for the keypad's Enter; the Keypad modifier marks it extended, like
        // the navigation keys above. Key_Return never gets the flag.
        if (e->modifiers() & Qt::KeypadModifier)
            high |= KF_EXTENDED;
        break;
    default:
        break;
    }
    return MAKELPARAM(1, high);
}

// Only the left, right and middle buttons and Shift and Control are mapped; Alt and any extra
// buttons leave no flag.
WPARAM MouseKeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods)
{
    WPARAM f = 0;
    if (buttons & Qt::LeftButton)
        f |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        f |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        f |= MK_MBUTTON;
    if (mods & Qt::ShiftModifier)
        f |= MK_SHIFT;
    if (mods & Qt::ControlModifier)
        f |= MK_CONTROL;
    return f;
}

KitWidget::KitWidget(SWindow *wnd) : m_wnd(wnd)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover, false);
}

// Widget-local positions are offset by the element's window rectangle to give host coordinates,
// with the fractions dropped: local (3.7, 5.0) on an element at (100, 40) gives (103, 45).
LPARAM KitWidget::HostPoint(const QPointF &local) const
{
    CPoint o = m_wnd->GetWindowRect().TopLeft();
    return MAKELPARAM(static_cast<int>(local.x()) + o.x, static_cast<int>(local.y()) + o.y);
}

bool KitWidget::event(QEvent *e)
{
    if (!m_wnd)
        return QWidget::event(e);
    // Each event, whatever its type, runs under the dispatch scope of the element's container, and
    // input events also under an InputScope; both end when this function returns.
    KitDispatchScope scope(m_wnd->GetContainer());
    InputScope input(e);
    return QWidget::event(e);
}

void KitWidget::paintEvent(QPaintEvent *)
{
    // The flag is cleared before painting so that an UpdateAll made while painting schedules a new
    // repaint instead of being swallowed.
    m_allDirty = false;
    if (!m_wnd)
        return;
    QPainter p(this);
    CPoint o = m_wnd->GetWindowRect().TopLeft();
    // The translation lets the element draw in host coordinates, the inverse of HostPoint.
    p.translate(-o.x, -o.y);
    IRenderTarget rt(&p);
    rt.SelectFont(m_wnd->GetFont());
    m_wnd->SSendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(&rt));
    // The erase handler can detach the widget, which nulls m_wnd, so it is checked again before
    // WM_PAINT.
    if (m_wnd)
        m_wnd->SSendMessage(WM_PAINT, reinterpret_cast<WPARAM>(&rt));
}

void KitWidget::mousePressEvent(QMouseEvent *e)
{
    if (!m_wnd)
        return;
    // Any button other than left or right, including the extra buttons, is reported as the middle
    // button.
    UINT msg = e->button() == Qt::LeftButton ? WM_LBUTTONDOWN : e->button() == Qt::RightButton ? WM_RBUTTONDOWN
                                                                                              : WM_MBUTTONDOWN;
    m_wnd->SSendMessage(msg, MouseKeyFlags(e->buttons(), e->modifiers()), HostPoint(e->position()));
}

void KitWidget::mouseReleaseEvent(QMouseEvent *e)
{
    if (!m_wnd)
        return;
    UINT msg = e->button() == Qt::LeftButton ? WM_LBUTTONUP : e->button() == Qt::RightButton ? WM_RBUTTONUP
                                                                                            : WM_MBUTTONUP;
    m_wnd->SSendMessage(msg, MouseKeyFlags(e->buttons(), e->modifiers()), HostPoint(e->position()));
}

void KitWidget::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (!m_wnd)
        return;
    UINT msg = e->button() == Qt::LeftButton ? WM_LBUTTONDBLCLK : e->button() == Qt::RightButton ? WM_RBUTTONDBLCLK
                                                                                                : WM_MBUTTONDBLCLK;
    m_wnd->SSendMessage(msg, MouseKeyFlags(e->buttons(), e->modifiers()), HostPoint(e->position()));
}

void KitWidget::mouseMoveEvent(QMouseEvent *e)
{
    if (!m_wnd)
        return;
    m_wnd->SSendMessage(WM_MOUSEMOVE, MouseKeyFlags(e->buttons(), e->modifiers()), HostPoint(e->position()));
}

void KitWidget::enterEvent(QEnterEvent *e)
{
    if (!m_wnd)
        return;
    // Qt's enter event is reported as WM_MOUSEHOVER, at the pointer position it carries.
    m_wnd->SSendMessage(WM_MOUSEHOVER, MouseKeyFlags(e->buttons(), e->modifiers()), HostPoint(e->position()));
}

void KitWidget::leaveEvent(QEvent *)
{
    if (!m_wnd)
        return;
    m_wnd->SSendMessage(WM_MOUSELEAVE);
}

void KitWidget::wheelEvent(QWheelEvent *e)
{
    if (!m_wnd)
        return;
    // The low word holds the MK_* flags and the high word the vertical delta as a signed short, so
    // a notch down of -120 survives the packing; horizontal scrolling is dropped.
    WPARAM wp = MAKEWPARAM(MouseKeyFlags(e->buttons(), e->modifiers()), static_cast<short>(e->angleDelta().y()));
    BOOL handled = FALSE;
    m_wnd->SSendMessage(WM_MOUSEWHEEL, wp, HostPoint(e->position()), &handled);
    // Ignoring the event lets Qt pass an unhandled wheel to the parent widgets.
    if (!handled)
        e->ignore();
}

void KitWidget::keyPressEvent(QKeyEvent *e)
{
    if (!m_wnd)
        return;
    BOOL handled = FALSE;
    UINT vk = VirtualKeyFromQt(e->key());
    LPARAM lp = KeyMessageLParam(e);
    // Keys VirtualKeyFromQt does not name send no WM_KEYDOWN, but their text can still arrive as
    // WM_CHAR.
    if (vk)
        m_wnd->SSendMessage(WM_KEYDOWN, vk, lp, &handled);
    // A handled WM_KEYDOWN suppresses the characters. Control characters below 0x20 (Backspace,
    // Tab, Enter, Escape) are skipped, since they already came as key codes; each remaining
    // character is sent with the same lParam, and m_wnd is rechecked because a handler can detach
    // the widget.
    if (!handled && m_wnd && !e->text().isEmpty()) {
        std::wstring t = e->text().toStdWString();
        for (wchar_t c : t)
            if (c >= 0x20 && m_wnd)
                m_wnd->SSendMessage(WM_CHAR, static_cast<WPARAM>(c), lp, &handled);
    }
    if (!handled)
        e->ignore(); // on to the parent elements and the host window
}

void KitWidget::keyReleaseEvent(QKeyEvent *e)
{
    if (!m_wnd)
        return;
    BOOL handled = FALSE;
    // Only named keys send WM_KEYUP; every other release is ignored and goes on to the parent.
    UINT vk = VirtualKeyFromQt(e->key());
    if (vk)
        m_wnd->SSendMessage(WM_KEYUP, vk, KeyMessageLParam(e), &handled);
    if (!handled)
        e->ignore();
}

void KitWidget::inputMethodEvent(QInputMethodEvent *e)
{
    if (!m_wnd)
        return;
    // Composition starts when preedit text first appears; while m_composing stays true, later
    // preedit updates send nothing more.
    if (!m_composing && !e->preeditString().isEmpty()) {
        m_composing = true;
        m_wnd->SSendMessage(WM_IME_STARTCOMPOSITION);
    }
    // Committed text reaches the element one character per WM_CHAR, with repeat count 1 and no
    // flags.
    std::wstring t = e->commitString().toStdWString();
    for (wchar_t c : t)
        if (m_wnd)
            m_wnd->SSendMessage(WM_CHAR, static_cast<WPARAM>(c), MAKELPARAM(1, 0));
    // An empty preedit ends the composition, so the next non-empty preedit sends
    // WM_IME_STARTCOMPOSITION again.
    m_composing = !e->preeditString().isEmpty();
    e->accept();
}

QVariant KitWidget::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // A null rectangle means no caret was set; Qt's default answer is used then.
    if (query == Qt::ImCursorRectangle && !m_imeCaret.isNull())
        return m_imeCaret;
    return QWidget::inputMethodQuery(query);
}

void KitWidget::focusInEvent(QFocusEvent *)
{
    if (m_wnd)
        m_wnd->SSendMessage(WM_SETFOCUS);
}

void KitWidget::focusOutEvent(QFocusEvent *)
{
    if (m_wnd)
        m_wnd->SSendMessage(WM_KILLFOCUS);
}

KitHostWidget::KitHostWidget(SNativeWnd *wnd) : m_wnd(wnd)
{
}

bool KitHostWidget::event(QEvent *e)
{
    if (!m_wnd)
        return QWidget::event(e);
    // The cast yields null for a native window that is not a host window; the scope then only
    // counts the depth.
    auto *host = dynamic_cast<SHostWnd *>(m_wnd);
    KitDispatchScope scope(host);
    return QWidget::event(e);
}

void KitHostWidget::resizeEvent(QResizeEvent *)
{
    if (!m_wnd)
        return;
    // The root element is laid out over the whole client area before WM_SIZE is sent, so the
    // window's WM_SIZE handling sees the new layout.
    if (auto *host = dynamic_cast<SHostWnd *>(m_wnd))
        if (SWindow *root = host->GetRoot())
            root->OnRelayout(CRect(0, 0, width(), height()));
    // Maximized is checked first, then minimized, and anything else is reported as SIZE_RESTORED;
    // the lParam packs width in the low word and height in the high.
    UINT kind = isMaximized() ? SIZE_MAXIMIZED : isMinimized() ? SIZE_MINIMIZED : SIZE_RESTORED;
    m_wnd->WndProc(WM_SIZE, kind, MAKELPARAM(width(), height()));
}

void KitHostWidget::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    // A maximize, minimize or restore is reported as WM_SIZE even when it brings no resize event.
    if (!m_wnd || e->type() != QEvent::WindowStateChange)
        return;
    UINT kind = isMaximized() ? SIZE_MAXIMIZED : isMinimized() ? SIZE_MINIMIZED : SIZE_RESTORED;
    m_wnd->WndProc(WM_SIZE, kind, MAKELPARAM(width(), height()));
}

void KitHostWidget::closeEvent(QCloseEvent *e)
{
    // The window decides through WM_CLOSE; Qt must not close it on its own.
    e->ignore();
    if (m_wnd)
        m_wnd->WndProc(WM_CLOSE, 0, 0);
}

void KitHostWidget::keyPressEvent(QKeyEvent *e)
{
    if (!m_wnd)
        return;
    UINT vk = VirtualKeyFromQt(e->key());
    // Unnamed keys are dropped; the lParam carries only the repeat count, without the flags
    // KeyMessageLParam would add.
    if (vk)
        m_wnd->WndProc(WM_KEYDOWN, vk, MAKELPARAM(1, 0));
}

} // namespace SOUI
