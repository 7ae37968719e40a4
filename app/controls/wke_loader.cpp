/*
 * Loads the web-view engine on demand and registers the control that depends on it. Init keeps
 * none of the four entry points until all of them resolve, so the members stay null unless the
 * whole set was found.
 */
#include "app/controls/wke_loader.h"

#include "app/controls/wke_webkit.h"

SWkeLoader *g_pWkeLoader = nullptr;

SWkeLoader::SWkeLoader()
{
    g_pWkeLoader = this;
}

SWkeLoader::~SWkeLoader()
{
    if (m_hModWke)
        FreeLibrary(m_hModWke);
    // Cleared only when it still points here, so a loader built later keeps its own published
    // pointer.
    if (g_pWkeLoader == this)
        g_pWkeLoader = nullptr;
}

BOOL SWkeLoader::Init()
{
    if (m_hModWke)
        return TRUE;
    HMODULE mod = LoadLibraryW(L"wke.dll");
    if (!mod)
        return FALSE;
    auto init = reinterpret_cast<wke_init_fn>(GetProcAddress(mod, "wkeInit"));
    auto shutdown = reinterpret_cast<wke_shutdown_fn>(GetProcAddress(mod, "wkeShutdown"));
    auto create = reinterpret_cast<wke_create_view_fn>(GetProcAddress(mod, "wkeCreateWebView"));
    auto destroy = reinterpret_cast<wke_destroy_view_fn>(GetProcAddress(mod, "wkeDestroyWebView"));
    if (!init || !shutdown || !create || !destroy) {
        FreeLibrary(mod);
        return FALSE;
    }
    m_hModWke = mod;
    m_funWkeInit = init;
    m_funWkeShutdown = shutdown;
    m_funWkeCreateWebView = create;
    m_funWkeDestroyWebView = destroy;
    m_funWkeInit();
    return TRUE;
}

bool RegisterWkeWebkit(SOUI::SObjectFactoryMgr &factories, SWkeLoader &loader)
{
    if (!loader.Init())
        return false;
    // Registration comes after Init succeeds, so the control class exists only when views can
    // actually be created.
    return factories.RegisterWindowClass<SOUI::SWkeWebkit>(false);
}
