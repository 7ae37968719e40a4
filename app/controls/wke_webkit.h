#pragma once
// SWkeWebkit ("wkeWebkit"): a web page shown by the loaded web-view engine. The view
// lives from the element's creation to its destruction; a 50 ms timer pumps it, and
// the element forwards mouse, wheel, key, focus and composition input to it. Creation
// fails without an engine view (no engine loaded, or the engine gives none).
#include "platform/kit/swnd.h"
#include "platform/wke_view.h"

namespace SOUI {

#define WKE_TIMER_ID 1
#define WKE_TIMER_MS 50

class SWkeWebkit : public SWindow, public IWkeBufHandler {
    SOUI_CLASS_NAME(SWkeWebkit, SWindow, L"wkeWebkit")
public:
    SWkeWebkit();
    ~SWkeWebkit() override;

    // "url" (any case): the page; set after creation it loads at once.
    HRESULT SetAttribute(const SStringW &name, const SStringW &value, BOOL loading) override;
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT &result) override;
    // From the engine: that part of the view was redrawn.
    void onBufUpdated(const wke_rect_t &rect) override;
    // What a message loop's idle time would run: the view's periodic update.
    void OnIdle();

    IWkeWebView *GetWebView() const { return m_pWebView; }
    const SStringW &GetUrl() const { return m_strUrl; }

protected:
    void PaintView(IRenderTarget *rt);
    BOOL ForwardMouse(UINT msg, WPARAM wp, LPARAM lp);
    // Kills the timer and withdraws the handler before the view goes, so no engine
    // call reaches the element afterwards.
    void ReleaseView();

    IWkeWebView *m_pWebView = nullptr;
    SStringW m_strUrl;
};

} // namespace SOUI
