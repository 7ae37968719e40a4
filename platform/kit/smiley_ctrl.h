#pragma once
// The kit's image control: a picture, still or animated, embedded in a rich edit as one
// object. It draws from an image source (ISmileySource) and reaches its rich edit
// through an image host (ISmileyHost), which the rich edit's OLE callback hands out;
// the host drives animation through the control's timer handler. The sources, the host
// and the callback are the application's.
#include "platform/kit/richole.h"
#include "platform/kit/sstring.h"

namespace SOUI {

inline constexpr CLSID CLSID_SSmileyCtrl = {0xD29E0BDE, 0xCFDA, 0x4B93, {0x92, 0x9A, 0x87, 0x7A, 0xB4, 0x55, 0x7B, 0xD9}};
inline constexpr IID IID_ISmileyCtrl = {0x3286141B, 0xC87F, 0x4052, {0xB6, 0xA2, 0x37, 0x63, 0x91, 0xDC, 0xDA, 0xF7}};
inline constexpr IID IID_ISmileyHost = {0x0F3687B9, 0x333F, 0x48A4, {0x90, 0x01, 0xC9, 0x94, 0x45, 0x5B, 0x43, 0x0D}};
#define SMILEY_PROGID L"SSmileyCtrl.NoCOM.1"

// A picture and its frames, as the control draws it.
struct ISmileySource : IUnknown {
    virtual HRESULT Stream_Load(IStream *stream) = 0;
    virtual HRESULT Stream_Save(IStream *stream) = 0;
    virtual HRESULT LoadFromID(UINT id) = 0;
    virtual HRESULT LoadFromFile(LPCWSTR path) = 0;
    virtual HRESULT GetID(int *id) = 0;
    virtual HRESULT GetFile(BSTR *path) = 0;
    virtual HRESULT GetFrameCount(int *count) = 0;
    virtual HRESULT GetFrameDelay(int frame, int *delay) = 0; // milliseconds
    virtual HRESULT GetSize(SIZE *size) = 0;
    // Frame number frame, stretched to rc (host window client coordinates).
    virtual HRESULT Draw(IRenderTarget *rt, LPCRECT rc, int frame) = 0;
};

// What the host calls on a control whose timer expired or is cleared.
struct ITimerHandler : IUnknown {
    // Draws the next frame onto rt.
    virtual void OnTimer(IRenderTarget *rt) = 0;
    virtual void Clear() = 0;
    // Where the control is, in host window client coordinates.
    virtual void GetRect(LPRECT rc) = 0;
};

struct ISmileyHost : IUnknown {
    virtual HRESULT SendMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT *result) = 0;
    virtual HRESULT GetHostRect(LPRECT rc) = 0;
    virtual HRESULT InvalidateRect(LPCRECT rc) = 0;
    virtual HRESULT CreateSource(ISmileySource **source) = 0;
    virtual HRESULT SetTimer(ITimerHandler *handler, int interval) = 0;
    virtual HRESULT KillTimer(ITimerHandler *handler) = 0;
    virtual HRESULT OnTimer(int elapsed) = 0;
    virtual HRESULT ClearTimer() = 0;
};

struct ISmileyCtrl : IUnknown {
    // Inserts the control into the rich edit in place of its selection.
    virtual HRESULT Insert2Richedit(IRichEditOle *ole) = 0;
    virtual HRESULT SetSource(ISmileySource *source) = 0;
    virtual HRESULT GetSource(ISmileySource **source) = 0;
};

// The control. A picture of several frames shows frame after frame: each time it
// draws, it asks its source for the frame's delay and sets a one-shot timer with its
// host; when that expires the host has it draw the next frame.
class SSmileyCtrl final : public ISmileyCtrl, public ITimerHandler, public IOleObject {
public:
    SSmileyCtrl() = default;
    SSmileyCtrl(const SSmileyCtrl &) = delete;
    SSmileyCtrl &operator=(const SSmileyCtrl &) = delete;

    HRESULT QueryInterface(REFIID riid, void **object) override;
    ULONG AddRef() override { return ++m_ref; }
    ULONG Release() override;

    // ISmileyCtrl
    HRESULT Insert2Richedit(IRichEditOle *ole) override;
    HRESULT SetSource(ISmileySource *source) override;
    HRESULT GetSource(ISmileySource **source) override;
    // ITimerHandler
    void OnTimer(IRenderTarget *rt) override;
    void Clear() override;
    void GetRect(LPRECT rc) override;
    // IOleObject
    HRESULT SetClientSite(IOleClientSite *site) override;
    HRESULT GetExtent(DWORD aspect, SIZE *size) override;
    HRESULT Close(DWORD saveOption) override;
    HRESULT Draw(DWORD aspect, IRenderTarget *rt, LPCRECT bounds) override;

    int GetCurrentFrame() const { return m_frame; }

private:
    ~SSmileyCtrl();
    void DrawFrame(IRenderTarget *rt);

    ULONG m_ref = 1;
    ISmileySource *m_source = nullptr;
    ISmileyHost *m_host = nullptr;
    IOleClientSite *m_site = nullptr;
    int m_frame = 0;
    CRect m_rect; // where it was drawn last
};

} // namespace SOUI
