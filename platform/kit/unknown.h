#pragma once
// Reference counting for the kit's objects handed out through interfaces.
#include "platform/kit/ole.h"

#include <atomic>
#include <utility>

namespace SOUI {

// The kit's template for objects that may be reached from several threads: the count
// is atomic and 1 at creation; the object is destroyed when it falls to 0. T supplies
// everything else (its constructor takes the arguments given here).
template <class T> class SUnknownImpl final : public T {
public:
    template <class... A> explicit SUnknownImpl(A &&...args) : T(std::forward<A>(args)...) {}
    ULONG AddRef() override { return ++m_ref; }
    ULONG Release() override
    {
        ULONG r = --m_ref;
        if (r == 0)
            delete this;
        return r;
    }

private:
    std::atomic<ULONG> m_ref{1};
};

// An object of one interface, used on one thread: QueryInterface answers IUnknown and
// iid; the count is 1 at creation and the object is destroyed at 0.
template <class I, const IID &iid> class SSingleInterface : public I {
public:
    HRESULT QueryInterface(REFIID riid, void **object) override
    {
        if (!object)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == iid) {
            *object = static_cast<I *>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_ref; }
    ULONG Release() override
    {
        ULONG r = --m_ref;
        if (r == 0)
            delete this;
        return r;
    }

protected:
    virtual ~SSingleInterface() = default;

private:
    ULONG m_ref = 1;
};

} // namespace SOUI
