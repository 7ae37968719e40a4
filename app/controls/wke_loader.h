#pragma once
// The web-view engine, loaded at run time from "wke.dll" in the program's working
// folder (TbRec) and never from anywhere else. One loader lives for the process (start-
// up owns it); g_pWkeLoader points at it and the web-view control creates its views
// through it. The engine is initialised once and never shut down.
#include "platform/kit/sobject.h"
#include "platform/win32.h"
#include "platform/wke_view.h"

class SWkeLoader {
public:
    // Publishes this loader in g_pWkeLoader.
    SWkeLoader();
    // Releases the module when one was loaded (and withdraws g_pWkeLoader).
    ~SWkeLoader();
    SWkeLoader(const SWkeLoader &) = delete;
    SWkeLoader &operator=(const SWkeLoader &) = delete;

    // True when the engine is ready: at once when loaded already; else loads
    // "wke.dll", resolves its four functions and, with all four, calls wkeInit. With
    // one missing the module is released again and the answer is false.
    BOOL Init();

    wke_create_view_fn m_funWkeCreateWebView = nullptr;
    wke_destroy_view_fn m_funWkeDestroyWebView = nullptr;
    HMODULE m_hModWke = nullptr;
    wke_init_fn m_funWkeInit = nullptr;
    wke_shutdown_fn m_funWkeShutdown = nullptr; // resolved, never called
};

extern SWkeLoader *g_pWkeLoader;

// Start-up's step for the web view: with an engine that loader makes ready, registers
// the control "wkeWebkit" (an existing registration is kept). Answers whether the
// class is registered by this call; without an engine nothing is registered and the
// program goes on without the control.
bool RegisterWkeWebkit(SOUI::SObjectFactoryMgr &factories, SWkeLoader &loader);
