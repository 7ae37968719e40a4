/*
 * Hosts an engine web view inside a window element: the view is created on WM_CREATE and released
 * on WM_DESTROY or in the destructor, and in between the engine renders into its own pixel buffer.
 * The engine reports changed rectangles through onBufUpdated, which invalidates them, and WM_PAINT
 * then copies that buffer onto the render target's painter as a premultiplied ARGB image. Input
 * messages are converted to view-relative coordinates and engine flags before they are passed on.
 * The timer, OnIdle and resizes all call tick so the view can update.
 */
#include "app/controls/wke_webkit.h"

#include "app/controls/wke_loader.h"
#include "platform/kit/qt_bridge.h"

#include <QImage>
#include <QWidget>
#include <QPainter>

namespace SOUI {

SWkeWebkit::SWkeWebkit()
{
    m_bFocusable = TRUE;
    // Lets the widget receive composition input, which the caret placement on
    // WM_IME_STARTCOMPOSITION relies on.
    GetWidget()->setAttribute(Qt::WA_InputMethodEnabled);
}

SWkeWebkit::~SWkeWebkit()
{
    ReleaseView();
}

void SWkeWebkit::ReleaseView()
{
    if (!m_pWebView)
        return;
    KillTimer(WKE_TIMER_ID);
    m_pWebView->setBufHandler(nullptr);
    // The member is cleared before the engine destroys the view, so nothing reaches it through the
    // member once destruction has begun.
    IWkeWebView *view = m_pWebView;
    m_pWebView = nullptr;
    if (g_pWkeLoader && g_pWkeLoader->m_funWkeDestroyWebView)
        g_pWkeLoader->m_funWkeDestroyWebView(view);
}

HRESULT SWkeWebkit::SetAttribute(const SStringW &name, const SStringW &value, BOOL loading)
{
    if (name.CompareNoCase(L"url") == 0) {
        m_strUrl = value;
        // While loading, or before creation, the URL is only stored; WM_CREATE loads it.
        if (!loading && m_pWebView)
            m_pWebView->loadURL(m_strUrl.c_str());
        return S_OK;
    }
    return SWindow::SetAttribute(name, value, loading);
}

void SWkeWebkit::onBufUpdated(const wke_rect_t &rect)
{
    CRect client = GetClientRect();
    // Engine rectangles are view-relative with a width and height; e.g. x=10, y=5, w=20, h=8 in a
    // client area at (100,40) becomes (110,45)-(130,53).
    CRect rc(rect.x, rect.y, rect.x + rect.w, rect.y + rect.h);
    rc.OffsetRect(client.left, client.top);
    InvalidateRect(&rc);
}

void SWkeWebkit::OnIdle()
{
    if (m_pWebView)
        m_pWebView->tick();
}

void SWkeWebkit::PaintView(IRenderTarget *rt)
{
    if (!rt || !m_pWebView)
        return;
    int w = 0, h = 0;
    const uint32_t *px = m_pWebView->pixels(&w, &h);
    if (!px || w <= 0 || h <= 0)
        return;
    QPainter *p = rt->GetPainter();
    CRect client = GetClientRect();
    // Only the part of the client area inside the clip is drawn, and an empty intersection skips
    // painting.
    QRect area = ToQRect(client);
    if (p->hasClipping())
        area &= p->clipBoundingRect().toAlignedRect();
    if (area.isEmpty())
        return;
    // Wraps the engine's buffer without copying it, at w*4 bytes per row of 32-bit pixels.
    QImage view(reinterpret_cast<const uchar *>(px), w, h, w * 4, QImage::Format_ARGB32_Premultiplied);
    // The source is the same area shifted into view coordinates, because the view's origin sits at
    // the client area's top-left.
    QRect src = area.translated(-client.left, -client.top);
    p->save();
    // When fully opaque the pixels replace what lies beneath; otherwise the style's alpha scales
    // them, e.g. 128 gives an opacity of about 0.5.
    if (m_style.alpha == 0xFF) {
        p->setCompositionMode(QPainter::CompositionMode_Source);
    } else {
        p->setOpacity(m_style.alpha / 255.0);
    }
    p->drawImage(area, view, src);
    p->restore();
}

BOOL SWkeWebkit::ForwardMouse(UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
        // A press focuses the element so that later key messages reach the view, and captures the
        // mouse so that the matching release arrives even outside it.
        SetFocus();
        SetCapture();
        break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
        ReleaseCapture();
        break;
    default:
        break;
    }
    CRect client = GetClientRect();
    int x = GET_X_LPARAM(lp) - client.left, y = GET_Y_LPARAM(lp) - client.top;
    unsigned flags = static_cast<unsigned>(wp) & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON | MK_SHIFT | MK_CONTROL);
    // Without a view the message counts as unhandled, although focus and capture have still
    // changed.
    return m_pWebView && m_pWebView->mouseEvent(msg, x, y, flags);
}

BOOL SWkeWebkit::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT &result)
{
    result = 0;
    switch (msg) {
    case WM_CREATE:
        m_pWebView = g_pWkeLoader && g_pWkeLoader->m_funWkeCreateWebView ? g_pWkeLoader->m_funWkeCreateWebView()
                                                                          : nullptr;
        if (!m_pWebView) {
            // A result of -1 from WM_CREATE makes the element's creation fail.
            result = -1;
            return TRUE;
        }
        m_pWebView->setBufHandler(this);
        m_pWebView->loadURL(m_strUrl.c_str());
        SetTimer(WKE_TIMER_ID, WKE_TIMER_MS);
        return TRUE;
    case WM_DESTROY:
        ReleaseView();
        return SWindow::ProcessSwndMessage(msg, wp, lp, result);
    case WM_SIZE:
        // The base class handles the size first; the view then takes the client area's size and
        // updates at once.
        SWindow::ProcessSwndMessage(msg, wp, lp, result);
        if (m_pWebView) {
            // The view covers the client area (the message's size includes a margin).
            CRect client = GetClientRect();
            m_pWebView->resize(client.Width(), client.Height());
            m_pWebView->tick();
        }
        return TRUE;
    case WM_TIMER:
        if (wp == WKE_TIMER_ID && m_pWebView)
            m_pWebView->tick();
        return TRUE;
    case WM_PAINT:
        PaintView(reinterpret_cast<IRenderTarget *>(wp));
        return TRUE;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
        return ForwardMouse(msg, wp, lp);
    case WM_MOUSEWHEEL: {
        // Client-relative like the other mouse messages: the page scrolls what is
        // under the pointer.
        CRect client = GetClientRect();
        int x = GET_X_LPARAM(lp) - client.left, y = GET_Y_LPARAM(lp) - client.top;
        // The low word holds the key state and the high word the signed wheel delta, e.g. 120 for
        // one notch forward and -120 for one back.
        unsigned flags = LOWORD(wp) & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON | MK_SHIFT | MK_CONTROL);
        return m_pWebView && m_pWebView->mouseWheel(x, y, static_cast<short>(HIWORD(wp)), flags);
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR: {
        if (!m_pWebView)
            return FALSE;
        // Only the repeat and extended-key bits from the high word of lParam go to the engine.
        unsigned flags = HIWORD(lp) & (KF_REPEAT | KF_EXTENDED);
        unsigned code = static_cast<unsigned>(wp);
        bool handled = msg == WM_KEYDOWN ? m_pWebView->keyDown(code, flags, false)
                       : msg == WM_KEYUP ? m_pWebView->keyUp(code, flags, false)
                                         : m_pWebView->keyPress(code, flags, false);
        return handled;
    }
    case WM_SETFOCUS:
        // The base class handles focus too: it runs before the view is focused and after the view
        // is unfocused.
        SWindow::ProcessSwndMessage(msg, wp, lp, result);
        if (m_pWebView)
            m_pWebView->focus();
        return TRUE;
    case WM_KILLFOCUS:
        if (m_pWebView)
            m_pWebView->unfocus();
        return SWindow::ProcessSwndMessage(msg, wp, lp, result);
    case WM_IME_STARTCOMPOSITION: {
        if (!m_pWebView)
            return FALSE;
        wke_rect_t caret = m_pWebView->getCaret();
        CRect client = GetClientRect();
        CRect rc(caret.x, caret.y, caret.x + caret.w, caret.y + caret.h);
        rc.OffsetRect(client.left, client.top);
        // Places the input method's window at the view's caret, converted to element coordinates
        // in the same way as the changed rectangles.
        SetInputMethodCaret(&rc);
        return FALSE; // the composition goes on as usual
    }
    default:
        return SWindow::ProcessSwndMessage(msg, wp, lp, result);
    }
}

} // namespace SOUI
