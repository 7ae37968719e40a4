// Compound storages in memory: named sub-storages and a count of commits. Nothing is
// ever written to a file.
#include "platform/kit/ole.h"
#include "platform/kit/unknown.h"

#include <cwchar>
#include <map>
#include <string>

namespace {

// A node in a tree of in-memory storages. The parent keeps one reference on each child in
// m_children, and the destructor releases those references.
class MemoryStorage final : public SOUI::SSingleInterface<IStorage, IID_IStorage> {
public:
    MemoryStorage(std::wstring name, DWORD mode) : m_name(std::move(name)), m_mode(mode) {}


    HRESULT CreateStorage(LPCOLESTR name, DWORD mode, DWORD, DWORD, IStorage **storage) override
    {
        if (!storage)
            return STG_E_INVALIDPOINTER;
        *storage = nullptr;
        if (!name || !*name)
            return STG_E_INVALIDPARAMETER;
        // Names are exact wstring keys, so the comparison is case-sensitive.
        auto it = m_children.find(name);
        if (it != m_children.end()) {
            if (!(mode & STGM_CREATE))
                return STG_E_FILEALREADYEXISTS;
            // Only the parent's reference is dropped here; a caller still holding the old child
            // keeps it alive, detached from this storage.
            it->second->Release();
            m_children.erase(it);
        }
        auto *child = new MemoryStorage(name, mode);
        child->AddRef(); // the parent's reference
        m_children[name] = child;
        *storage = child;
        return S_OK;
    }

    // Flags are ignored, and there is nothing to flush: the call only counts.
    HRESULT Commit(DWORD) override
    {
        m_commits++;
        return S_OK;
    }

    HRESULT Stat(STATSTG *stat, DWORD flag) override
    {
        if (!stat)
            return STG_E_INVALIDPOINTER;
        *stat = STATSTG{};
        stat->type = STGTY_STORAGE;
        stat->grfMode = m_mode;
        if (!(flag & STATFLAG_NONAME)) {
            // The name is a task-allocator block the caller releases with CoTaskMemFree. A storage
            // from StgCreateDocfile has an empty name, so it gets only the terminator.
            auto *name = static_cast<LPOLESTR>(CoTaskMemAlloc((m_name.size() + 1) * sizeof(OLECHAR)));
            if (!name)
                return E_OUTOFMEMORY;
            std::wmemcpy(name, m_name.c_str(), m_name.size() + 1);
            stat->pwcsName = name;
        }
        return S_OK;
    }

    ULONG Commits() const { return m_commits; }

private:
    ~MemoryStorage() override
    {
        for (auto &c : m_children)
            c.second->Release();
    }

    std::wstring m_name;
    DWORD m_mode;
    ULONG m_commits = 0;
    std::map<std::wstring, MemoryStorage *> m_children;
};

} // namespace

HRESULT StgCreateDocfile(LPCOLESTR name, DWORD mode, DWORD, IStorage **storage)
{
    if (!storage)
        return STG_E_INVALIDPOINTER;
    *storage = nullptr;
    if (name)
        return STG_E_INVALIDFUNCTION; // only temporary storages live here
    // STGM_READ is zero, so a read-only mode fails this test.
    if (!(mode & (STGM_WRITE | STGM_READWRITE)))
        return STG_E_INVALIDFLAG;
    *storage = new MemoryStorage(L"", mode);
    return S_OK;
}

ULONG StgCommitCount(IStorage *storage)
{
    // Any IStorage not made in this file answers 0.
    auto *s = dynamic_cast<MemoryStorage *>(storage);
    return s ? s->Commits() : 0;
}
