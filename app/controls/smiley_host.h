#pragma once
// The image host of one rich edit: what its image objects reach it through (messages,
// invalidation, new sources) and the animation clock. Timers are one-shot: an entry
// stands for one pending frame of one object.
#include <vector>

#include "platform/kit/app.h"
#include "platform/kit/hostwnd.h"
#include "platform/kit/richedit.h"
#include "platform/kit/smiley_ctrl.h"

class CSmileyHost : public SOUI::ISmileyHost, public SOUI::ITimelineHandler {
public:
    typedef SOUI::ISmileySource *(*SourceFactory)();

    // Registers with the rich edit's host window while the rich edit is visible and
    // follows its visibility and content changes (a change clears the timers).
    CSmileyHost(SOUI::SRichEdit *richedit, SourceFactory factory);
    CSmileyHost(const CSmileyHost &) = delete;
    CSmileyHost &operator=(const CSmileyHost &) = delete;

    HRESULT QueryInterface(REFIID riid, void **object) override;
    HRESULT SendMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT *result) override;
    HRESULT GetHostRect(LPRECT rc) override;
    HRESULT InvalidateRect(LPCRECT rc) override;
    HRESULT CreateSource(SOUI::ISmileySource **source) override;
    // S_FALSE when the handler has an entry already. An entry holds a reference to its
    // handler until it expires, is killed or cleared.
    HRESULT SetTimer(SOUI::ITimerHandler *handler, int interval) override;
    HRESULT KillTimer(SOUI::ITimerHandler *handler) override;
    // Every second call takes 2 x elapsed off each entry; the entries that run out draw
    // their next frame, all in one redraw of the rich edit.
    HRESULT OnTimer(int elapsed) override;
    HRESULT ClearTimer() override;
    // Each tick of the host window's timeline.
    void OnNextFrame() override;

    // The rich edit no longer uses this host (its OLE callback went): timers are
    // cleared, subscriptions and the timeline registration dropped; what needs the
    // rich edit fails from then on.
    void Detach();
    size_t TimerCount() const { return m_timers.size(); }

protected:
    ~CSmileyHost() override;

private:
    struct TimerEntry {
        SOUI::ITimerHandler *handler;
        int remaining; // milliseconds
    };
    void UpdateRegistration();
    void ClearTimers();

    std::vector<TimerEntry> m_timers;
    SOUI::SRichEdit *m_pRichedit;
    int m_tick = 0;
    SourceFactory m_factory;
    SOUI::SHostWnd *m_container;
    bool m_registered = false;
    int m_visibleToken = 0;
    int m_notifyToken = 0;
};
