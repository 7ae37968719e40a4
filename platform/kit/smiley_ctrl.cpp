/*
 * Implements the embedded image control's reference counting, its link to the rich edit, and its
 * animation loop. SetClientSite gets the host through the client site. Draw records where the
 * control sits and draws the current frame, and a source of several frames then asks the host for
 * a timer with that frame's delay. The host's OnTimer call advances the frame and draws again, so
 * each draw arms the next step. SetSource and SetClientSite both kill any pending timer.
 */
#include "platform/kit/smiley_ctrl.h"

namespace SOUI {

SSmileyCtrl::~SSmileyCtrl()
{
    // Detaching first kills the timer and releases host and site, so the host holds no handler
    // pointing at a deleted object.
    SetClientSite(nullptr);
    if (m_source)
        m_source->Release();
}

ULONG SSmileyCtrl::Release()
{
    // The count starts at 1 from construction; the result is kept in a local because the object
    // may already be deleted.
    ULONG r = --m_ref;
    if (r == 0)
        delete this;
    return r;
}

HRESULT SSmileyCtrl::QueryInterface(REFIID riid, void **object)
{
    if (!object)
        return E_POINTER;
    // IUnknown is answered with the ISmileyCtrl pointer, so identity queries through either path
    // give the same pointer.
    if (riid == IID_IUnknown || riid == IID_ISmileyCtrl)
        *object = static_cast<ISmileyCtrl *>(this);
    else if (riid == IID_IOleObject)
        *object = static_cast<IOleObject *>(this);
    else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

HRESULT SSmileyCtrl::Insert2Richedit(IRichEditOle *ole)
{
    if (!ole)
        return E_INVALIDARG;
    IOleClientSite *site = nullptr;
    ole->GetClientSite(&site);
    REOBJECT ro{};
    ro.cbStruct = sizeof(ro);
    ro.cp = REO_CP_SELECTION;
    ro.clsid = CLSID_SSmileyCtrl;
    ro.poleobj = this;
    ro.polesite = site;
    ro.dvaspect = DVASPECT_CONTENT;
    ro.dwFlags = REO_BELOWBASELINE;
    // The extent comes from the source; without one it stays zero.
    GetExtent(DVASPECT_CONTENT, &ro.sizel);
    HRESULT hr = ole->InsertObject(&ro);
    // The reference GetClientSite handed out is dropped once InsertObject has run.
    if (site)
        site->Release();
    return hr;
}

HRESULT SSmileyCtrl::SetSource(ISmileySource *source)
{
    // AddRef comes before Release, so setting the same source again cannot drop it to zero.
    if (source)
        source->AddRef();
    if (m_source)
        m_source->Release();
    m_source = source;
    m_frame = 0;
    if (m_host) {
        // The old source's animation stops, its area is repainted, and the new one starts at frame
        // 0.
        m_host->KillTimer(this);
        if (!m_rect.IsRectEmpty())
            m_host->InvalidateRect(&m_rect);
    }
    return S_OK;
}

HRESULT SSmileyCtrl::GetSource(ISmileySource **source)
{
    if (!source)
        return E_POINTER;
    *source = m_source;
    // *source is written even when null, and the call then reports E_FAIL.
    if (!m_source)
        return E_FAIL;
    m_source->AddRef();
    return S_OK;
}

HRESULT SSmileyCtrl::SetClientSite(IOleClientSite *site)
{
    if (m_host) {
        ISmileyHost *host = m_host;
        // m_host is cleared before KillTimer and Release, so calls made during them see no host.
        m_host = nullptr;
        host->KillTimer(this);
        host->Release();
    }
    if (site)
        site->AddRef();
    if (m_site)
        m_site->Release();
    m_site = site;
    if (site)
        site->QueryInterface(IID_ISmileyHost, reinterpret_cast<void **>(&m_host));
    return S_OK;
}

HRESULT SSmileyCtrl::GetExtent(DWORD, SIZE *size)
{
    if (!size)
        return E_POINTER;
    *size = SIZE{0, 0};
    return m_source ? m_source->GetSize(size) : E_FAIL;
}

HRESULT SSmileyCtrl::Close(DWORD)
{
    return SetClientSite(nullptr);
}

HRESULT SSmileyCtrl::Draw(DWORD, IRenderTarget *rt, LPCRECT bounds)
{
    if (!rt || !bounds)
        return E_INVALIDARG;
    m_rect = *bounds;
    DrawFrame(rt);
    return S_OK;
}

void SSmileyCtrl::DrawFrame(IRenderTarget *rt)
{
    if (!m_source)
        return;
    m_source->Draw(rt, &m_rect, m_frame);
    int count = 0, delay = 0;
    // A timer is armed only with a host and more than one frame: a 3-frame source at frame 1 with
    // a delay of 100 ms asks for 100 ms.
    if (m_host && SUCCEEDED(m_source->GetFrameCount(&count)) && count > 1 &&
        SUCCEEDED(m_source->GetFrameDelay(m_frame, &delay)))
        m_host->SetTimer(this, delay);
}

void SSmileyCtrl::OnTimer(IRenderTarget *rt)
{
    int count = 0;
    if (!m_source || FAILED(m_source->GetFrameCount(&count)) || count < 1)
        return;
    // The frame wraps: with 3 frames, frame 2 advances to 0.
    m_frame = (m_frame + 1) % count;
    DrawFrame(rt);
}

void SSmileyCtrl::Clear()
{
    // Nothing is pending in the control itself: the next draw sets a new timer.
}

void SSmileyCtrl::GetRect(LPRECT rc)
{
    if (rc)
        *rc = m_rect;
}

} // namespace SOUI
