#pragma once
// The Qt widgets behind elements and host windows (kit internals).
#include "platform/kit/hostwnd.h"

#include <QKeyEvent>
#include <QWidget>

namespace SOUI {

// Counts Qt events being handled by kit widgets; widgets of elements destroyed
// meanwhile are deleted later, not under the handler that is running.
int KitDispatchDepth();

// Marks a Qt event being handled for a host window (null for none).
class KitDispatchScope {
public:
    explicit KitDispatchScope(SHostWnd *host);
    ~KitDispatchScope();
    KitDispatchScope(const KitDispatchScope &) = delete;
    KitDispatchScope &operator=(const KitDispatchScope &) = delete;

private:
    SHostWnd *m_host;
};

class KitWidget : public QWidget {
public:
    explicit KitWidget(SWindow *wnd);
    void Detach() { m_wnd = nullptr; }
    SWindow *Window() const { return m_wnd; }
    // Asks for a repaint of the whole widget; asking again before it is painted costs
    // nothing (a list asks on every row it adds).
    void UpdateAll()
    {
        if (m_allDirty)
            return;
        m_allDirty = isVisible();
        update();
    }
    bool AllDirty() const { return m_allDirty; }

protected:
    bool event(QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void keyReleaseEvent(QKeyEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    // The start of a composition reaches the element as WM_IME_STARTCOMPOSITION and the
    // text it commits as WM_CHAR.
    void inputMethodEvent(QInputMethodEvent *e) override;
    // The cursor rectangle is where the element put its caret (SetInputMethodCaret):
    // the input method places its candidate and composition windows by it.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

private:
    friend class SWindow;
    LPARAM HostPoint(const QPointF &local) const;
    SWindow *m_wnd;
    bool m_allDirty = false;
    bool m_composing = false;
    QRect m_imeCaret; // widget coordinates
};

class KitHostWidget : public QWidget {
public:
    explicit KitHostWidget(SNativeWnd *wnd);
    void Detach() { m_wnd = nullptr; }
    SNativeWnd *Native() const { return m_wnd; }

protected:
    bool event(QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void changeEvent(QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    SNativeWnd *m_wnd;
};

// The modifier keys of the input event a kit widget is handling now; false outside
// such an event. GetKeyState answers from them, as Windows answers from the message.
bool KitInputModifiers(Qt::KeyboardModifiers &mods);

// Windows virtual-key code of a Qt key (0 for keys the kit does not name).
UINT VirtualKeyFromQt(int key);
// lParam of a key message for a Qt key event: repeat count 1, KF_REPEAT when the key
// was down already, KF_EXTENDED for the keys the system calls extended.
LPARAM KeyMessageLParam(const QKeyEvent *e);
// MK_* flags of the buttons and modifiers of a mouse event.
WPARAM MouseKeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods);

} // namespace SOUI
