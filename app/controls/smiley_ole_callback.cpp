/*
 * Implements the rich edit's OLE callback. Each new embedded object gets a numbered sub-storage
 * inside a temporary root storage. An object that asks for the image host id receives the
 * CSmileyHost. Most other notifications return S_OK. AttachSmileyHost builds the host and the
 * callback and hands the callback to the rich edit with EM_SETOLECALLBACK.
 */
#include "app/controls/smiley_ole_callback.h"

#include "app/controls/smiley_source.h"

using namespace SOUI;

CRichEditOleCallback::CRichEditOleCallback(CSmileyHost *host) : m_pHost(host)
{
    m_pHost->AddRef();
    // On failure the pointer stays null, so GetNewStorage later answers E_FAIL.
    if (FAILED(StgCreateDocfile(nullptr,
                                STGM_TRANSACTED | STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE |
                                    STGM_DELETEONRELEASE,
                                0, &m_pStorage)))
        m_pStorage = nullptr;
}

CRichEditOleCallback::~CRichEditOleCallback()
{
    // Pending frames go first, then Detach cuts the host from the rich edit. This way, if
    // something else still holds the host after this Release, it no longer touches the rich edit.
    m_pHost->ClearTimer();
    m_pHost->Detach();
    m_pHost->Release();
    if (m_pStorage)
        m_pStorage->Release();
}

HRESULT CRichEditOleCallback::QueryInterface(REFIID riid, void **object)
{
    // The request is forwarded so that the reference is counted on the host, not on the callback.
    if (object && riid == IID_ISmileyHost)
        return m_pHost->QueryInterface(riid, object);
    return SSingleInterface::QueryInterface(riid, object);
}

HRESULT CRichEditOleCallback::GetNewStorage(IStorage **storage)
{
    if (!storage)
        return E_INVALIDARG;
    *storage = nullptr;
    if (!m_pStorage)
        return E_FAIL;
    SStringW name;
    name.Format(L"REStorage_%d", ++m_iStorage);
    // For example, the 100th and 200th calls commit before creating their storage.
    if (m_iStorage % 100 == 0)
        m_pStorage->Commit(STGC_DEFAULT);
    const DWORD mode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
    HRESULT hr = m_pStorage->CreateStorage(name.c_str(), mode, 0, 0, storage);
    // A failed create is retried exactly once, after a commit; the second result is returned as it
    // is.
    if (FAILED(hr)) {
        m_pStorage->Commit(STGC_DEFAULT);
        hr = m_pStorage->CreateStorage(name.c_str(), mode, 0, 0, storage);
    }
    return hr;
}

HRESULT CRichEditOleCallback::GetInPlaceContext(IOleInPlaceFrame **, IOleInPlaceUIWindow **, OLEINPLACEFRAMEINFO *)
{
    return S_OK;
}

HRESULT CRichEditOleCallback::ShowContainerUI(BOOL)
{
    return S_OK;
}

HRESULT CRichEditOleCallback::QueryInsertObject(CLSID *, IStorage *, LONG)
{
    return S_OK;
}

HRESULT CRichEditOleCallback::DeleteObject(IOleObject *)
{
    return S_OK;
}

HRESULT CRichEditOleCallback::QueryAcceptData(IDataObject *, CLIPFORMAT *, DWORD, BOOL really, HGLOBAL)
{
    return really ? E_NOTIMPL : S_OK;
}

HRESULT CRichEditOleCallback::ContextSensitiveHelp(BOOL)
{
    return S_OK;
}

HRESULT CRichEditOleCallback::GetClipboardData(CHARRANGE *, DWORD, IDataObject **)
{
    return E_NOTIMPL;
}

HRESULT CRichEditOleCallback::GetDragDropEffect(BOOL, DWORD, DWORD *)
{
    return S_OK;
}

HRESULT CRichEditOleCallback::GetContextMenu(WORD, IOleObject *, CHARRANGE *, HMENU *)
{
    return S_OK;
}

LRESULT AttachSmileyHost(SRichEdit *richedit)
{
    if (!richedit)
        return FALSE;
    auto *host = new SUnknownImpl<CSmileyHost>(richedit, &CreateSmileySource2);
    auto *callback = new CRichEditOleCallback(host);
    LRESULT result = richedit->SSendMessage(EM_SETOLECALLBACK, 0, reinterpret_cast<LPARAM>(callback));
    // These drop the creation references. The callback's own reference keeps the host alive, and
    // the rich edit is expected to keep the callback.
    callback->Release();
    host->Release();
    return result;
}
