// A stand-in web-view engine library for the loader's tests, built with the first
// FAKE_WKE_EXPORTS of the four entry points (3: no wkeDestroyWebView). It has no views;
// fake_wke_init_count tells how often wkeInit ran.
#include "platform/wke_view.h"

#ifndef FAKE_WKE_EXPORTS
#define FAKE_WKE_EXPORTS 4
#endif

static int g_initCount = 0;

extern "C" {
__attribute__((visibility("default"))) void wkeInit()
{
    g_initCount++;
}
__attribute__((visibility("default"))) void wkeShutdown() {}
__attribute__((visibility("default"))) IWkeWebView *wkeCreateWebView()
{
    return nullptr;
}
#if FAKE_WKE_EXPORTS >= 4
__attribute__((visibility("default"))) void wkeDestroyWebView(IWkeWebView *) {}
#endif
__attribute__((visibility("default"))) int fake_wke_init_count()
{
    return g_initCount;
}
}
