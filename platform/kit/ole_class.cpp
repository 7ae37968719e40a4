// Object creation by class id, program ids, the task allocator, system strings, and
// the hooks on the two creation entries.
#include "platform/kit/ole.h"

#include <atomic>
#include <cstdlib>
#include <cwchar>
#include <map>
#include <mutex>
#include <string>

namespace {

// Class ids are ordered by a raw byte comparison; the map needs only a consistent strict order,
// not any meaning in the bytes.
struct GuidLess {
    bool operator()(const GUID &a, const GUID &b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};

struct ClassEntry {
    std::wstring progId;
    OLE_CLASS_CREATE create;
};

// Any thread may create objects; the map is small and rarely changes.
std::mutex g_classLock;
// The map is built on the first call, whatever order the files' static objects are initialised in.
// Every access here holds g_classLock.
std::map<GUID, ClassEntry, GuidLess> &class_map()
{
    static std::map<GUID, ClassEntry, GuidLess> map;
    return map;
}

// This does the work behind CoCreateInstance, and the context argument is ignored. The creator is
// copied out under the lock and called after the lock is released, so a creator that registers
// classes or creates objects itself does not block on the non-recursive mutex. outer is passed
// unchanged, and the creator decides about aggregation.
HRESULT co_create_instance(REFCLSID clsid, IUnknown *outer, DWORD, REFIID riid, void **object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    OLE_CLASS_CREATE create = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_classLock);
        auto it = class_map().find(clsid);
        if (it != class_map().end())
            create = it->second.create;
    }
    if (!create)
        return REGDB_E_CLASSNOTREG;
    return create(outer, riid, object);
}

// A class registered with a null or empty program id counts as not registered here. The copy
// includes the terminator: an id of 3 characters takes 4 OLECHARs.
HRESULT prog_id_from_clsid(REFCLSID clsid, LPOLESTR *progId)
{
    if (!progId)
        return E_INVALIDARG;
    *progId = nullptr;
    std::wstring id;
    {
        std::lock_guard<std::mutex> lock(g_classLock);
        auto it = class_map().find(clsid);
        if (it == class_map().end() || it->second.progId.empty())
            return REGDB_E_CLASSNOTREG;
        id = it->second.progId;
    }
    auto *block = static_cast<LPOLESTR>(CoTaskMemAlloc((id.size() + 1) * sizeof(OLECHAR)));
    if (!block)
        return E_OUTOFMEMORY;
    std::wmemcpy(block, id.c_str(), id.size() + 1);
    *progId = block;
    return S_OK;
}

// The hookable entries: the public function every caller names, the function that
// does the work, and where calls go now (the work, or a hook).
struct HookableEntry {
    void *address;
    void *work;
    // This is atomic because CoCreateInstance and ProgIDFromCLSID read it without g_hookLock while
    // a hook may be set from another thread. It equals work whenever the entry is not hooked.
    std::atomic<void *> target;
};

// CoCreateInstance reads index 0 and ProgIDFromCLSID reads index 1. Each entry starts unhooked,
// with target equal to work.
HookableEntry g_entries[] = {
    {reinterpret_cast<void *>(&CoCreateInstance), reinterpret_cast<void *>(&co_create_instance),
     reinterpret_cast<void *>(&co_create_instance)},
    {reinterpret_cast<void *>(&ProgIDFromCLSID), reinterpret_cast<void *>(&prog_id_from_clsid),
     reinterpret_cast<void *>(&prog_id_from_clsid)},
};
std::mutex g_hookLock;

} // namespace

// A null progId is stored as empty, and operator[] overwrites any entry already there for the id.
HRESULT OleRegisterClass(REFCLSID clsid, LPCOLESTR progId, OLE_CLASS_CREATE create)
{
    if (!create)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(g_classLock);
    class_map()[clsid] = ClassEntry{progId ? progId : L"", create};
    return S_OK;
}

HRESULT OleUnregisterClass(REFCLSID clsid)
{
    std::lock_guard<std::mutex> lock(g_classLock);
    return class_map().erase(clsid) ? S_OK : REGDB_E_CLASSNOTREG;
}

// The target is loaded on every call, so a hook installed or removed takes effect on the next
// call.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown *outer, DWORD context, REFIID riid, void **object)
{
    auto fn = reinterpret_cast<decltype(&co_create_instance)>(g_entries[0].target.load());
    return fn(clsid, outer, context, riid, object);
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR *progId)
{
    auto fn = reinterpret_cast<decltype(&prog_id_from_clsid)>(g_entries[1].target.load());
    return fn(clsid, progId);
}

// *entry must hold the public address. On success *entry becomes the work function, so the hook
// can call the real behaviour through it without landing back in itself. A second install on an
// entry that is already hooked fails, because its target is no longer the work function.
BOOL SHookApiRaw(void **entry, void *hook)
{
    if (!entry || !hook)
        return FALSE;
    std::lock_guard<std::mutex> lock(g_hookLock);
    for (HookableEntry &e : g_entries)
        if (*entry == e.address) {
            if (e.target.load() != e.work)
                return FALSE;
            e.target.store(hook);
            *entry = e.work;
            return TRUE;
        }
    return FALSE;
}

// Removal expects *entry to be what install handed back (the work function), and the current
// target must be this very hook.
BOOL SUnhookApiRaw(void **entry, void *hook)
{
    if (!entry || !hook)
        return FALSE;
    std::lock_guard<std::mutex> lock(g_hookLock);
    for (HookableEntry &e : g_entries)
        if (*entry == e.work) {
            if (e.target.load() != hook)
                return FALSE;
            e.target.store(e.work);
            *entry = e.address;
            return TRUE;
        }
    return FALSE;
}

// A request of zero bytes asks malloc for one byte, so a zero size does not lead to the null
// result that malloc(0) may give.
void *CoTaskMemAlloc(size_t size)
{
    return std::malloc(size ? size : 1);
}

HRESULT OleInitialize(void *)
{
    return S_OK;
}

void OleUninitialize()
{
}

// The string is a plain malloc block of n+1 wide characters that SysFreeString hands to free; null
// text gives null.
BSTR SysAllocString(const OLECHAR *text)
{
    if (!text)
        return nullptr;
    size_t n = std::wcslen(text);
    auto *s = static_cast<BSTR>(std::malloc((n + 1) * sizeof(OLECHAR)));
    if (s)
        std::wmemcpy(s, text, n + 1);
    return s;
}

void SysFreeString(BSTR text)
{
    std::free(text);
}
