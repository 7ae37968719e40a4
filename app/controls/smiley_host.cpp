/*
 * Connects one rich edit's image objects to that rich edit and drives their animation. The
 * constructor subscribes to visibility changes, which register or unregister the host with the
 * host window's timeline. It also subscribes to EN_UPDATE notifications, which drop every pending
 * frame. Objects queue frames with SetTimer; each timeline tick runs OnNextFrame, which counts the
 * entries down and redraws the due ones in one pass. After Detach, every call that needs the rich
 * edit fails.
 */
#include "app/controls/smiley_host.h"

#include <algorithm>

#include "app/controls/smiley_source.h"

using namespace SOUI;

// The container is read once, here; every later use checks SHostWnd::IsLive because the window may
// be gone.
CSmileyHost::CSmileyHost(SRichEdit *richedit, SourceFactory factory)
    : m_pRichedit(richedit), m_factory(factory), m_container(richedit ? richedit->GetContainer() : nullptr)
{
    if (!m_pRichedit)
        return;
    // This registers for the current visibility now, since the event only fires on a change.
    UpdateRegistration();
    SEventSet *events = m_pRichedit->GetEventSet();
    // The lambdas capture this; Detach unsubscribes both, and the destructor runs Detach.
    m_visibleToken = events->subscribeEvent(EVT_VISIBLECHANGED, [this](EventArgs *) {
        UpdateRegistration();
        return false;
    });
    m_notifyToken = events->subscribeEvent(EVT_RE_NOTIFY, [this](EventArgs *e) {
        if (static_cast<EventRENotify *>(e)->iNotify == EN_UPDATE)
            ClearTimer();
        return false;
    });
}

CSmileyHost::~CSmileyHost()
{
    Detach();
}

void CSmileyHost::Detach()
{
    if (!m_pRichedit)
        return;
    ClearTimers();
    m_pRichedit->GetEventSet()->unsubscribeEvent(EVT_VISIBLECHANGED, m_visibleToken);
    m_pRichedit->GetEventSet()->unsubscribeEvent(EVT_RE_NOTIFY, m_notifyToken);
    // The host unregisters only when it did register and the container still lives.
    if (m_registered && SHostWnd::IsLive(m_container))
        m_container->UnregisterTimelineHandler(this);
    m_registered = false;
    m_pRichedit = nullptr;
    m_container = nullptr;
}

void CSmileyHost::UpdateRegistration()
{
    if (!m_pRichedit || !SHostWnd::IsLive(m_container))
        return;
    bool visible = m_pRichedit->IsVisible(TRUE);
    if (visible && !m_registered)
        m_container->RegisterTimelineHandler(this);
    else if (!visible && m_registered)
        m_container->UnregisterTimelineHandler(this);
    // The flag follows visibility even when no call was needed, so the next change compares
    // against the real state.
    m_registered = visible;
}

HRESULT CSmileyHost::QueryInterface(REFIID riid, void **object)
{
    if (!object)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ISmileyHost) {
        *object = static_cast<ISmileyHost *>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT CSmileyHost::SendMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT *result)
{
    if (!m_pRichedit)
        return E_FAIL;
    LRESULT r = m_pRichedit->SSendMessage(msg, wp, lp);
    if (result)
        *result = r;
    return S_OK;
}

HRESULT CSmileyHost::GetHostRect(LPRECT rc)
{
    if (!rc || !SHostWnd::IsLive(m_container))
        return E_FAIL;
    return m_container->GetWindowRect(rc) ? S_OK : E_FAIL;
}

HRESULT CSmileyHost::InvalidateRect(LPCRECT rc)
{
    if (!m_pRichedit)
        return E_FAIL;
    m_pRichedit->InvalidateRect(rc);
    return S_OK;
}

HRESULT CSmileyHost::CreateSource(ISmileySource **source)
{
    if (!source)
        return E_POINTER;
    *source = m_factory ? m_factory() : new CSmileySource;
    return S_OK;
}

HRESULT CSmileyHost::SetTimer(ITimerHandler *handler, int interval)
{
    if (!handler)
        return E_INVALIDARG;
    // There is one entry per handler; a repeat SetTimer keeps the first interval.
    for (const TimerEntry &e : m_timers)
        if (e.handler == handler)
            return S_FALSE;
    // The entry's reference is released on expiry (after drawing), in KillTimer or in ClearTimers.
    handler->AddRef();
    m_timers.push_back({handler, interval});
    return S_OK;
}

HRESULT CSmileyHost::KillTimer(ITimerHandler *handler)
{
    auto it = std::find_if(m_timers.begin(), m_timers.end(), [&](const TimerEntry &e) { return e.handler == handler; });
    // An unknown handler is not an error, and nothing is released for it.
    if (it == m_timers.end())
        return S_OK;
    m_timers.erase(it);
    handler->Clear();
    handler->Release();
    return S_OK;
}

HRESULT CSmileyHost::ClearTimer()
{
    // A handler let go here may hold the last reference to this host.
    AddRef();
    ClearTimers();
    Release();
    return S_OK;
}

void CSmileyHost::ClearTimers()
{
    std::vector<TimerEntry> timers;
    // The list is emptied before any callback runs, so a handler whose Clear or Release calls
    // SetTimer or KillTimer works on the live list, not on the one being walked.
    timers.swap(m_timers);
    for (TimerEntry &e : timers) {
        e.handler->Clear();
        e.handler->Release();
    }
}

void CSmileyHost::OnNextFrame()
{
    // Each tick counts as 10 ms, and OnTimer acts on every second call with 2 x 10 ms, so entries
    // still lose 10 ms per tick; an interval of 100 expires after 10 ticks.
    OnTimer(10);
}

HRESULT CSmileyHost::OnTimer(int elapsed)
{
    // The first call of each pair returns at once.
    if (++m_tick == 1)
        return S_OK;
    m_tick = 0;
    std::vector<TimerEntry> expired;
    for (auto it = m_timers.begin(); it != m_timers.end();) {
        // The sum is computed in 64 bits and clamped at INT32_MIN, so a huge elapsed value cannot
        // wrap. For example, remaining 15 and elapsed 10 give -5, so the entry expires.
        int64_t left = int64_t(it->remaining) - 2 * int64_t(elapsed);
        it->remaining = static_cast<int>(std::max<int64_t>(left, INT32_MIN));
        if (it->remaining < 1) {
            // The entry leaves the list but keeps its reference until its frame is drawn.
            expired.push_back(*it);
            it = m_timers.erase(it);
        } else {
            ++it;
        }
    }
    if (expired.empty() || !m_pRichedit)
        return S_OK;
    // This keeps the host alive while handlers run, since one of them may drop the last outside
    // reference.
    AddRef();
    // One redraw for all of them: the union of their places within the rich edit,
    // background first, then each object's next frame.
    CRect region;
    for (const TimerEntry &e : expired) {
        CRect rc;
        e.handler->GetRect(&rc);
        region |= rc;
    }
    SRichEdit *re = m_pRichedit;
    // The union is clipped to the client rect, so the render target covers only visible area.
    region &= re->GetClientRect();
    IRenderTarget *rt = re->GetRenderTarget(&region);
    // The background is erased into the target first, so frames with transparency draw over fresh
    // background.
    re->SSendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(rt));
    for (TimerEntry &e : expired) {
        e.handler->OnTimer(rt);
        // The reference is dropped only after drawing; a handler may re-arm itself through
        // SetTimer inside OnTimer.
        e.handler->Release();
    }
    re->ReleaseRenderTarget(rt);
    re->InvalidateRect(&region);
    Release();
    return S_OK;
}
