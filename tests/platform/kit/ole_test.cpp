// The OLE stand-ins: streams over memory, in-memory storages, the class map with the
// hooks on its two entries, and objects embedded in the rich edit.
#include "kit_fixture.h"

#include "platform/kit/richedit.h"
#include "platform/kit/richole.h"

#include <QTextEdit>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

using namespace SOUI;

namespace {

// This rewinds before reading, so callers need not reset the position. It reads in 7-byte chunks
// so that longer streams take several reads, and it stops on the first short read. A length that
// is a multiple of 7 ends with a read of 0 bytes.
std::string read_all(IStream *s)
{
    LARGE_INTEGER zero{};
    s->Seek(zero, STREAM_SEEK_SET, nullptr);
    std::string out;
    char buf[7];
    ULONG got = 0;
    do {
        s->Read(buf, sizeof(buf), &got);
        out.append(buf, got);
    } while (got == sizeof(buf));
    return out;
}

} // namespace

TEST(OleStream, WritesSeeksAndReadsBack)
{
    IStream *s = nullptr;
    // Only a null handle is accepted; that gives a fresh stream that grows as it is written.
    ASSERT_EQ(E_INVALIDARG, CreateStreamOnHGlobal(reinterpret_cast<HGLOBAL>(1), TRUE, &s));
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &s));
    ULONG n = 0;
    EXPECT_EQ(S_OK, s->Write("hello world", 11, &n));
    EXPECT_EQ(11u, n);
    LARGE_INTEGER off;
    off.QuadPart = -5;
    ULARGE_INTEGER pos{};
    // Seeking -5 from the end of 11 bytes gives position 6, the start of "world".
    EXPECT_EQ(S_OK, s->Seek(off, STREAM_SEEK_END, &pos));
    EXPECT_EQ(6u, pos.QuadPart);
    char buf[16] = {};
    // Asking for 16 bytes with 5 left returns S_FALSE and sets n to 5.
    EXPECT_EQ(S_FALSE, s->Read(buf, sizeof(buf), &n)); // fewer bytes than asked
    EXPECT_EQ(std::string("world"), std::string(buf, n));
    off.QuadPart = -1;
    // A negative absolute position is refused.
    EXPECT_EQ(STG_E_INVALIDFUNCTION, s->Seek(off, STREAM_SEEK_SET, nullptr));
    STATSTG st{};
    EXPECT_EQ(S_OK, s->Stat(&st, STATFLAG_NONAME));
    EXPECT_EQ(11u, st.cbSize.QuadPart);
    EXPECT_EQ(STGTY_STREAM, st.type);
    ULARGE_INTEGER size;
    size.QuadPart = 5;
    // Shrinking to 5 drops "world"; read_all rewinds first, so it sees "hello".
    EXPECT_EQ(S_OK, s->SetSize(size));
    EXPECT_EQ("hello", read_all(s));
    // Release returns 0, so the stream held no other reference.
    EXPECT_EQ(0u, s->Release());
}

TEST(OleStorage, NamedSubStoragesAndCountedCommits)
{
    IStorage *root = nullptr;
    // A named file is refused; only a null name creates an in-memory storage.
    EXPECT_EQ(STG_E_INVALIDFUNCTION, StgCreateDocfile(L"file.stg", STGM_READWRITE, 0, &root));
    ASSERT_EQ(S_OK, StgCreateDocfile(nullptr, 0x04011012, 0, &root));
    IStorage *a = nullptr, *b = nullptr;
    ASSERT_EQ(S_OK, root->CreateStorage(L"REStorage_1", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &a));
    // A name that is already taken fails without the create flag and leaves the out-pointer null.
    EXPECT_EQ(STG_E_FILEALREADYEXISTS,
              root->CreateStorage(L"REStorage_1", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &b));
    EXPECT_EQ(nullptr, b);
    ASSERT_EQ(S_OK, root->CreateStorage(L"REStorage_1", 0x1012, 0, 0, &b)); // STGM_CREATE replaces
    STATSTG st{};
    // STATFLAG_DEFAULT allocates the name, which the caller frees with CoTaskMemFree below.
    ASSERT_EQ(S_OK, b->Stat(&st, STATFLAG_DEFAULT));
    EXPECT_EQ(std::wstring(L"REStorage_1"), std::wstring(st.pwcsName));
    EXPECT_EQ(STGTY_STORAGE, st.type);
    CoTaskMemFree(st.pwcsName);
    // The count starts at 0 and rises by one for each Commit, so two commits give 2.
    EXPECT_EQ(0u, StgCommitCount(root));
    root->Commit(STGC_DEFAULT);
    root->Commit(STGC_DEFAULT);
    EXPECT_EQ(2u, StgCommitCount(root));
    // The sub-storages are released first, so the root's Release can return 0.
    a->Release();
    b->Release();
    EXPECT_EQ(0u, root->Release());
}

namespace {

// The count starts at 1, so whoever creates the object owns one reference. Only IUnknown is
// answered, and the last Release deletes the object.
struct Counted final : IUnknown {
    ULONG ref = 1;
    HRESULT QueryInterface(REFIID riid, void **object) override
    {
        if (riid != IID_IUnknown) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++ref; }
    ULONG Release() override
    {
        ULONG r = --ref;
        if (!r)
            delete this;
        return r;
    }
};

// The two class ids differ only in their last byte, so the class map must compare the whole id to
// tell them apart.
const CLSID kTestClass = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
const CLSID kOtherClass = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 9}};

// Aggregation is refused. QueryInterface adds the caller's reference (count 2), and Release drops
// the creator's, leaving 1. If the query fails, the Release deletes the object and the out-pointer
// stays null.
HRESULT create_counted(IUnknown *outer, REFIID riid, void **object)
{
    if (outer)
        return CLASS_E_NOAGGREGATION;
    auto *c = new Counted;
    HRESULT hr = c->QueryInterface(riid, object);
    c->Release();
    return hr;
}

// g_saved starts at the real entry. Hooking swaps it for the saved entry that reaches the work,
// which the hook then forwards to.
HRESULT (*g_saved)(REFCLSID, IUnknown *, DWORD, REFIID, void **) = &CoCreateInstance;
int g_hookCalls = 0;
// The hook counts each call that reaches it, then forwards to the saved entry.
HRESULT counting_hook(REFCLSID clsid, IUnknown *outer, DWORD ctx, REFIID riid, void **object)
{
    g_hookCalls++;
    return g_saved(clsid, outer, ctx, riid, object);
}
// This hook is never installed: each attempt to hook or unhook with it is expected to fail.
HRESULT other_hook(REFCLSID, IUnknown *, DWORD, REFIID, void **)
{
    return E_FAIL;
}

} // namespace

TEST(OleClasses, MapAnswersRegisteredClassesAndHooksRedirectEveryCaller)
{
    ASSERT_EQ(S_OK, OleRegisterClass(kTestClass, L"Test.Counted.1", &create_counted));
    IUnknown *u = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC, IID_IUnknown, reinterpret_cast<void **>(&u)));
    // Release returns 0, so the caller held the only reference.
    EXPECT_EQ(0u, u->Release());
    // The class is found, but create_counted's query fails for IStream.
    EXPECT_EQ(E_NOINTERFACE, CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC, IID_IStream,
                                              reinterpret_cast<void **>(&u)));
    EXPECT_EQ(REGDB_E_CLASSNOTREG,
              CoCreateInstance(kOtherClass, nullptr, CLSCTX_INPROC, IID_IUnknown, reinterpret_cast<void **>(&u)));
    EXPECT_EQ(nullptr, u);
    LPOLESTR prog = nullptr;
    // The ProgID string is allocated for the caller and freed with CoTaskMemFree.
    ASSERT_EQ(S_OK, ProgIDFromCLSID(kTestClass, &prog));
    EXPECT_EQ(std::wstring(L"Test.Counted.1"), std::wstring(prog));
    CoTaskMemFree(prog);
    EXPECT_EQ(REGDB_E_CLASSNOTREG, ProgIDFromCLSID(kOtherClass, &prog));

    // Hooked: every call reaches the hook; the saved entry reaches the work itself.
    ASSERT_TRUE(SHookApi(&g_saved, &counting_hook));
    // After hooking, g_saved no longer points at CoCreateInstance itself, while calls through
    // CoCreateInstance go to counting_hook.
    EXPECT_NE(reinterpret_cast<void *>(&CoCreateInstance), reinterpret_cast<void *>(g_saved));
    EXPECT_FALSE(SHookApi(&g_saved, &other_hook)); // hooked already (through the saved entry)
    auto *again = &CoCreateInstance;
    // A pointer still holding the original entry is refused as well, since the entry is already
    // hooked.
    EXPECT_FALSE(SHookApi(&again, &other_hook));
    ASSERT_EQ(S_OK, CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC, IID_IUnknown, reinterpret_cast<void **>(&u)));
    u->Release();
    // The one creation since hooking passed through the hook once.
    EXPECT_EQ(1, g_hookCalls);
    EXPECT_FALSE(SUnhookApi(&g_saved, &other_hook)); // not the hook in place
    EXPECT_TRUE(SUnhookApi(&g_saved, &counting_hook));
    // Unhooking puts the original entry back, so the next creation leaves the count at 1.
    EXPECT_EQ(reinterpret_cast<void *>(&CoCreateInstance), reinterpret_cast<void *>(g_saved));
    ASSERT_EQ(S_OK, CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC, IID_IUnknown, reinterpret_cast<void **>(&u)));
    u->Release();
    EXPECT_EQ(1, g_hookCalls);

    EXPECT_EQ(S_OK, OleUnregisterClass(kTestClass));
    EXPECT_EQ(REGDB_E_CLASSNOTREG,
              CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC, IID_IUnknown, reinterpret_cast<void **>(&u)));
    // The string's content survives the round trip until SysFreeString.
    BSTR s = SysAllocString(L"图片");
    EXPECT_EQ(std::wstring(L"图片"), std::wstring(s));
    SysFreeString(s);
}

namespace {

const IID kCallbackExtra = {0xAAAAAAAA, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};

// An object that records what the rich edit does with it.
struct FakeObject : IOleObject {
    // Release never deletes, because the object lives on the test's stack. The count lets the test
    // see how many references the rich edit holds.
    ULONG ref = 1;
    IOleClientSite *site = nullptr;
    int closes = 0;
    int draws = 0;
    CRect lastBounds;
    HRESULT QueryInterface(REFIID, void **object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++ref; }
    ULONG Release() override { return --ref; } // lives on the test's stack
    // Taking the new site before releasing the old keeps a site alive when the same one is set
    // again.
    HRESULT SetClientSite(IOleClientSite *s) override
    {
        if (s)
            s->AddRef();
        if (site)
            site->Release();
        site = s;
        return S_OK;
    }
    // The fixed 20 by 10 extent is where the checked sizel.cx of 20 and the drawn width of 20 come
    // from.
    HRESULT GetExtent(DWORD, SIZE *size) override
    {
        *size = SIZE{20, 10};
        return S_OK;
    }
    // Closing counts and drops the site, so the test can see both.
    HRESULT Close(DWORD) override
    {
        closes++;
        return SetClientSite(nullptr);
    }
    // The bounds are recorded and filled red, so the grabbed image can show where the object was
    // drawn.
    HRESULT Draw(DWORD, IRenderTarget *rt, LPCRECT bounds) override
    {
        draws++;
        lastBounds = *bounds;
        rt->FillSolidRect(bounds, RGBA(255, 0, 0, 255));
        return S_OK;
    }
};

struct FakeCallback : IRichEditOleCallback {
    ULONG ref = 1;
    int storages = 0, deletes = 0;
    // This object answers kCallbackExtra, so the test can see a site pass unknown queries on to
    // the callback; the destructor drops the reference.
    Counted *extra = new Counted;
    ~FakeCallback() { extra->Release(); }
    HRESULT QueryInterface(REFIID riid, void **object) override
    {
        if (riid == kCallbackExtra)
            return extra->QueryInterface(IID_IUnknown, object);
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++ref; }
    ULONG Release() override { return --ref; }
    // Each request is counted and answered with a fresh in-memory storage.
    HRESULT GetNewStorage(IStorage **storage) override
    {
        storages++;
        return StgCreateDocfile(nullptr, STGM_READWRITE, 0, storage);
    }
    HRESULT GetInPlaceContext(IOleInPlaceFrame **, IOleInPlaceUIWindow **, OLEINPLACEFRAMEINFO *) override
    {
        return S_OK;
    }
    HRESULT ShowContainerUI(BOOL) override { return S_OK; }
    HRESULT QueryInsertObject(CLSID *, IStorage *, LONG) override { return S_OK; }
    HRESULT DeleteObject(IOleObject *) override
    {
        deletes++;
        return S_OK;
    }
    HRESULT QueryAcceptData(IDataObject *, CLIPFORMAT *, DWORD, BOOL, HGLOBAL) override { return S_OK; }
    HRESULT ContextSensitiveHelp(BOOL) override { return S_OK; }
    HRESULT GetClipboardData(CHARRANGE *, DWORD, IDataObject **) override { return E_NOTIMPL; }
    HRESULT GetDragDropEffect(BOOL, DWORD, DWORD *) override { return S_OK; }
    HRESULT GetContextMenu(WORD, IOleObject *, CHARRANGE *, HMENU *) override { return S_OK; }
};

} // namespace

TEST(RichEditOle, ObjectsAreCharactersThatDrawThemselvesAndGoWithTheirText)
{
    kit_app();
    FakeObject obj;
    FakeCallback cb;
    IRichEditOle *ole = nullptr;
    {
        SHostWnd host(L"LAYOUT:XML_POS");
        ASSERT_NE(nullptr, host.Create(nullptr));
        ASSERT_TRUE(host.GetRoot()->CreateChildren(L"<x><richedit name='re' pos='10,10,210,110'/></x>"));
        auto *re = host.FindChildByName2<SRichEdit>(L"re");
        // Setting the callback makes the rich edit hold a reference, raising the count from 1 to
        // 2.
        EXPECT_TRUE(re->SSendMessage(EM_SETOLECALLBACK, 0, reinterpret_cast<LPARAM>(&cb)));
        EXPECT_EQ(2u, cb.ref);
        ASSERT_TRUE(re->SSendMessage(EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole)));
        // With the caret between "a" and "b", inserting at REO_CP_SELECTION puts the object at
        // position 1.
        re->SetWindowText(L"ab");
        re->SetSel(1, 1);

        REOBJECT ro{};
        ro.cbStruct = sizeof(ro);
        ro.cp = REO_CP_SELECTION;
        ro.poleobj = &obj;
        ASSERT_EQ(S_OK, ole->InsertObject(&ro));
        // An object stands in the text as the single character U+FFFC.
        EXPECT_EQ(SStringW(L"a\xFFFC"
                           L"b"),
                  re->GetWindowText());
        EXPECT_EQ(1, cb.storages); // asked for a storage: the object came without one
        EXPECT_EQ(1, ole->GetObjectCount());
        ASSERT_NE(nullptr, obj.site);
        // The site passes what it lacks on to the callback.
        IUnknown *extra = nullptr;
        EXPECT_EQ(S_OK, obj.site->QueryInterface(kCallbackExtra, reinterpret_cast<void **>(&extra)));
        extra->Release();

        REOBJECT got{};
        got.cbStruct = sizeof(got);
        // Position 1 is where the object was inserted.
        got.cp = 1;
        ASSERT_EQ(S_OK, ole->GetObject(REO_IOB_USE_CP, &got, REO_GETOBJ_POLEOBJ | REO_GETOBJ_PSTG));
        EXPECT_EQ(&obj, got.poleobj);
        EXPECT_NE(nullptr, got.pstg);
        EXPECT_EQ(20, got.sizel.cx);
        // Both returned interfaces carry a reference for the caller, so each must be released.
        got.poleobj->Release();
        got.pstg->Release();
        // Position 0 holds "a", not an object, so the lookup fails.
        got.cp = 0;
        EXPECT_EQ(E_INVALIDARG, ole->GetObject(REO_IOB_USE_CP, &got, REO_GETOBJ_POLEOBJ));
        // Asking by index 0 without interfaces still reports the object's position, 1.
        EXPECT_EQ(S_OK, ole->GetObject(0, &got, REO_GETOBJ_NO_INTERFACES));
        EXPECT_EQ(1, got.cp);

        // Drawing the text edit draws the object, told where it is in the host window.
        QImage shot = re->GetTextEdit()->viewport()->grab().toImage();
        EXPECT_GE(obj.draws, 1);
        EXPECT_EQ(20, obj.lastBounds.Width());
        // The bounds are given in host-window coordinates, so they fall inside the rich edit's
        // window rect.
        EXPECT_TRUE(re->GetWindowRect().PtInRect(obj.lastBounds.TopLeft()));
        // The point 2 pixels inside the object is mapped back into viewport coordinates and scaled
        // by the device pixel ratio to index the image.
        QPoint inView = re->GetTextEdit()->viewport()->mapFrom(re->GetTextEdit()->window(),
                                                                QPoint(obj.lastBounds.left + 2, obj.lastBounds.top + 2));
        EXPECT_EQ(QColor(255, 0, 0), shot.pixelColor(inView * shot.devicePixelRatio()));

        // The text that held it goes: the object is closed and let go.
        EXPECT_EQ(2u, obj.ref);
        // Replacing all the text removes the object's character. The object is closed, the
        // callback is told, the rich edit's reference and the site go, and the count drops to 0.
        re->SetSel(0, -1);
        re->ReplaceSel(L"x");
        EXPECT_EQ(1, obj.closes);
        EXPECT_EQ(1, cb.deletes);
        EXPECT_EQ(1u, obj.ref);
        EXPECT_EQ(nullptr, obj.site);
        EXPECT_EQ(0, ole->GetObjectCount());

        // Inserting the same object again gives the rich edit a reference again.
        ASSERT_EQ(S_OK, ole->InsertObject(&ro));
        EXPECT_EQ(2u, obj.ref);
    }
    // The rich edit went: its objects and callback are let go, its interface fails.
    EXPECT_EQ(2, obj.closes);
    EXPECT_EQ(1u, obj.ref);
    EXPECT_EQ(1u, cb.ref);
    REOBJECT ro{};
    ro.poleobj = &obj;
    // The interface outlives the rich edit, but every call on it now fails.
    EXPECT_EQ(E_FAIL, ole->InsertObject(&ro));
    // Release returns 0: the reference from EM_GETOLEINTERFACE was the last one.
    EXPECT_EQ(0u, ole->Release());
}
