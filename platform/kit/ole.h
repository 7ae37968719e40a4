#pragma once
// The COM and OLE calls the user interface makes, in the smallest form that serves
// pictures inside the rich edit: class ids and IUnknown; object creation from a class
// map that stands for the system registry's class entries; the task allocator and
// system strings; streams over memory (a QBuffer); an in-memory compound storage.
#include "platform/kit/winuser.h"

#include <cstddef>
#include <cstring>

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID &REFGUID;
typedef const IID &REFIID;
typedef const CLSID &REFCLSID;

inline bool operator==(const GUID &a, const GUID &b)
{
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}
inline BOOL IsEqualGUID(REFGUID a, REFGUID b)
{
    return a == b;
}

typedef wchar_t OLECHAR;
typedef OLECHAR *LPOLESTR;
typedef const OLECHAR *LPCOLESTR;
typedef OLECHAR *BSTR;
typedef void *HGLOBAL;

#define E_POINTER ((HRESULT)0x80004003)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110)
#define STG_E_INVALIDFUNCTION ((HRESULT)0x80030001)
#define STG_E_FILENOTFOUND ((HRESULT)0x80030002)
#define STG_E_INVALIDPOINTER ((HRESULT)0x80030009)
#define STG_E_INVALIDPARAMETER ((HRESULT)0x80030057)
#define STG_E_FILEALREADYEXISTS ((HRESULT)0x80030050)
#define STG_E_INVALIDFLAG ((HRESULT)0x800300FF)

#define CLSCTX_INPROC_SERVER 0x1u
#define CLSCTX_INPROC_HANDLER 0x2u
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void **object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
};

inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IStorage = {0x0000000B, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// The class map: what the registry's class entries are on Windows. create makes a new
// object and answers it queried for riid. A class registered again is replaced.
typedef HRESULT (*OLE_CLASS_CREATE)(IUnknown *outer, REFIID riid, void **object);
HRESULT OleRegisterClass(REFCLSID clsid, LPCOLESTR progId, OLE_CLASS_CREATE create);
HRESULT OleUnregisterClass(REFCLSID clsid);

// An object of a class of the map (REGDB_E_CLASSNOTREG for any other class id).
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown *outer, DWORD context, REFIID riid, void **object);
// The class's program id in a block of the task allocator (CoTaskMemFree releases it).
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR *progId);
// The task allocator; CoTaskMemFree (winuser.h) releases its blocks.
void *CoTaskMemAlloc(size_t size);
// Nothing to set up here: OLE needs no apartment of its own in this process.
HRESULT OleInitialize(void *reserved);
void OleUninitialize();
// System strings: a copy of the text; SysFreeString releases it (null is allowed).
BSTR SysAllocString(const OLECHAR *text);
void SysFreeString(BSTR text);

// ---- streams ----

#define STREAM_SEEK_SET 0u
#define STREAM_SEEK_CUR 1u
#define STREAM_SEEK_END 2u
#define STATFLAG_DEFAULT 0u
#define STATFLAG_NONAME 1u
#define STGTY_STORAGE 1u
#define STGTY_STREAM 2u

struct STATSTG {
    LPOLESTR pwcsName; // from the task allocator, unless STATFLAG_NONAME
    DWORD type;
    ULARGE_INTEGER cbSize;
    DWORD grfMode;
};

struct IStream : IUnknown {
    // S_FALSE when fewer bytes than asked were left.
    virtual HRESULT Read(void *buffer, ULONG count, ULONG *read) = 0;
    virtual HRESULT Write(const void *buffer, ULONG count, ULONG *written) = 0;
    virtual HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER *newPosition) = 0;
    virtual HRESULT SetSize(ULARGE_INTEGER size) = 0;
    virtual HRESULT Stat(STATSTG *stat, DWORD flag) = 0;
};

// A stream over new, growable memory. Only a null memory handle is taken (the memory
// belongs to the stream and goes with it, whatever deleteOnRelease says).
HRESULT CreateStreamOnHGlobal(HGLOBAL memory, BOOL deleteOnRelease, IStream **stream);

// ---- storages ----

#define STGM_READ 0x00000000u
#define STGM_WRITE 0x00000001u
#define STGM_READWRITE 0x00000002u
#define STGM_SHARE_EXCLUSIVE 0x00000010u
#define STGM_CREATE 0x00001000u
#define STGM_TRANSACTED 0x00010000u
#define STGM_DELETEONRELEASE 0x04000000u
#define STGC_DEFAULT 0u

struct IStorage : IUnknown {
    // A sub-storage of that name: STGM_CREATE replaces one that exists, otherwise
    // an existing name answers STG_E_FILEALREADYEXISTS.
    virtual HRESULT CreateStorage(LPCOLESTR name, DWORD mode, DWORD reserved1, DWORD reserved2,
                                  IStorage **storage) = 0;
    virtual HRESULT Commit(DWORD flags) = 0;
    virtual HRESULT Stat(STATSTG *stat, DWORD flag) = 0;
};

// A compound storage in memory; only a temporary one (no name) is made. Writable
// storages (STGM_WRITE or STGM_READWRITE) only.
HRESULT StgCreateDocfile(LPCOLESTR name, DWORD mode, DWORD reserved, IStorage **storage);
// How often Commit was called on a storage made here (tests).
ULONG StgCommitCount(IStorage *storage);

// ---- the kit's function hooks ----

// Reduced to what the image control needs: the process's calls of CoCreateInstance and
// ProgIDFromCLSID can be redirected. *entry holds the function's address (as looked up
// in ole32); SHookApi sends every caller in the process to hook from then on and turns
// *entry into a way to call the function itself. SUnhookApi undoes it, and *entry is the
// function's address again. FALSE (nothing changed) for another function, a function
// hooked already (install) or not hooked by hook (remove).
BOOL SHookApiRaw(void **entry, void *hook);
BOOL SUnhookApiRaw(void **entry, void *hook);
template <class F> BOOL SHookApi(F **entry, F *hook)
{
    return SHookApiRaw(reinterpret_cast<void **>(entry), reinterpret_cast<void *>(hook));
}
template <class F> BOOL SUnhookApi(F **entry, F *hook)
{
    return SUnhookApiRaw(reinterpret_cast<void **>(entry), reinterpret_cast<void *>(hook));
}
