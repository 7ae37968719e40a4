#pragma once
// The OLE callback that makes a rich edit able to hold image objects: it hands out
// storages for new objects and, to the objects, the rich edit's image host.
#include "app/controls/smiley_host.h"
#include "platform/kit/richole.h"
#include "platform/kit/unknown.h"

class CRichEditOleCallback : public SOUI::SSingleInterface<IRichEditOleCallback, IID_IRichEditOleCallback> {
public:
    // Takes a reference to the host; makes a temporary root storage (without one the
    // objects get no storage).
    explicit CRichEditOleCallback(CSmileyHost *host);
    CRichEditOleCallback(const CRichEditOleCallback &) = delete;
    CRichEditOleCallback &operator=(const CRichEditOleCallback &) = delete;

    // Itself for IUnknown and IRichEditOleCallback; the host for the image host's id.
    HRESULT QueryInterface(REFIID riid, void **object) override;
    // A new sub-storage "REStorage_<n>", n counting from 1; the root storage is
    // committed before every hundredth, and once more before a retry when creating fails.
    HRESULT GetNewStorage(IStorage **storage) override;
    HRESULT GetInPlaceContext(IOleInPlaceFrame **frame, IOleInPlaceUIWindow **doc, OLEINPLACEFRAMEINFO *info) override;
    HRESULT ShowContainerUI(BOOL show) override;
    HRESULT QueryInsertObject(CLSID *clsid, IStorage *storage, LONG cp) override;
    HRESULT DeleteObject(IOleObject *object) override;
    // S_OK when the rich edit only asks; E_NOTIMPL when it imports, so it does so its own way.
    HRESULT QueryAcceptData(IDataObject *data, CLIPFORMAT *format, DWORD reco, BOOL really, HGLOBAL metaPict) override;
    HRESULT ContextSensitiveHelp(BOOL enterMode) override;
    HRESULT GetClipboardData(CHARRANGE *range, DWORD reco, IDataObject **data) override;
    HRESULT GetDragDropEffect(BOOL drag, DWORD keyState, DWORD *effect) override;
    HRESULT GetContextMenu(WORD selType, IOleObject *object, CHARRANGE *range, HMENU *menu) override;

    IStorage *GetRootStorage() const { return m_pStorage; }

private:
    ~CRichEditOleCallback() override;

    IStorage *m_pStorage = nullptr;
    int m_iStorage = 0;
    CSmileyHost *m_pHost;
};

// Makes a rich edit able to hold image objects: a host (with the source factory
// CreateSmileySource2) and a callback, which the rich edit then keeps alive.
// Answers what EM_SETOLECALLBACK answers.
LRESULT AttachSmileyHost(SOUI::SRichEdit *richedit);
