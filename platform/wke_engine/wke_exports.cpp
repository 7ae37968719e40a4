// The engine's four entry points, the only symbols the library exports. Views need
// the host's Qt application (the program's user interface); without one, or before
// wkeInit, no view is made.
#include "platform/wke_engine/web_view.h"

#include <QGuiApplication>
#include <new>

#define WKE_EXPORT extern "C" __attribute__((visibility("default")))

static bool g_ready = false;

WKE_EXPORT void wkeInit()
{
    g_ready = true;
}

WKE_EXPORT void wkeShutdown()
{
    g_ready = false;
}

WKE_EXPORT IWkeWebView *wkeCreateWebView()
{
    if (!g_ready || qobject_cast<QGuiApplication *>(QCoreApplication::instance()) == nullptr)
        return nullptr;
    return new (std::nothrow) WebView();
}

WKE_EXPORT void wkeDestroyWebView(IWkeWebView *view)
{
    delete static_cast<WebView *>(view);
}
