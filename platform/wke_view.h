#pragma once
// The web-view engine's interface: what a loadable engine library ("wke.dll") offers
// and what the web-view control uses. The library exports four C functions by these
// names: wkeInit (once, before any view), wkeShutdown, wkeCreateWebView (a new view,
// or null) and wkeDestroyWebView. Everything runs on the user-interface thread; the
// engine calls the buffer-update handler only from within a view's operations.
#include <cstdint>

// Mouse and key flags the view's input operations take.
#define WKE_LBUTTON 0x01
#define WKE_RBUTTON 0x02
#define WKE_SHIFT 0x04
#define WKE_CONTROL 0x08
#define WKE_MBUTTON 0x10
#define WKE_EXTENDED 0x0100 // key: an extended key
#define WKE_REPEAT 0x4000   // key: held down before

// Mouse messages a view takes (the kit's message numbers).
#define WKE_MSG_MOUSEMOVE 0x0200
#define WKE_MSG_LBUTTONDOWN 0x0201
#define WKE_MSG_LBUTTONUP 0x0202
#define WKE_MSG_LBUTTONDBLCLK 0x0203
#define WKE_MSG_RBUTTONDOWN 0x0204
#define WKE_MSG_RBUTTONUP 0x0205
#define WKE_MSG_RBUTTONDBLCLK 0x0206
#define WKE_MSG_MBUTTONDOWN 0x0207
#define WKE_MSG_MBUTTONUP 0x0208
#define WKE_MSG_MBUTTONDBLCLK 0x0209

struct wke_rect_t {
    int x, y, w, h;
};

// Told when part of the view's pixels was redrawn (view coordinates).
class IWkeBufHandler {
public:
    virtual void onBufUpdated(const wke_rect_t &rect) = 0;

protected:
    ~IWkeBufHandler() = default;
};

class IWkeWebView {
public:
    // Null withdraws the handler; no call reaches it afterwards.
    virtual void setBufHandler(IWkeBufHandler *handler) = 0;
    virtual void loadURL(const wchar_t *url) = 0;
    virtual void resize(int width, int height) = 0;
    // The periodic update: the engine's pending work and redraws run here.
    virtual void tick() = 0;
    // The view's pixels: premultiplied ARGB, rows of width values, top row first;
    // valid until the next operation on the view. Null when it has none yet.
    virtual const uint32_t *pixels(int *width, int *height) = 0;
    // Positions in view coordinates; each answers whether the view handled it.
    virtual bool mouseEvent(unsigned msg, int x, int y, unsigned flags) = 0;
    virtual bool mouseWheel(int x, int y, int delta, unsigned flags) = 0;
    virtual bool keyDown(unsigned virtualKey, unsigned flags, bool systemKey) = 0;
    virtual bool keyUp(unsigned virtualKey, unsigned flags, bool systemKey) = 0;
    virtual bool keyPress(unsigned charCode, unsigned flags, bool systemKey) = 0;
    virtual void focus() = 0;
    virtual void unfocus() = 0;
    // The text caret, in view coordinates.
    virtual wke_rect_t getCaret() = 0;

protected:
    ~IWkeWebView() = default;
};

typedef void (*wke_init_fn)();
typedef void (*wke_shutdown_fn)();
typedef IWkeWebView *(*wke_create_view_fn)();
typedef void (*wke_destroy_view_fn)(IWkeWebView *view);
