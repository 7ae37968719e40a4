// Pictures in the rich edit: image keys and the shared cache, sources and their saved
// form, decoding bounds, the host's timers, the OLE callback and the creation hooks.
#include "smiley_fixture.h"

#include "app/controls/smiley_hooks.h"
#include "app/controls/smiley_ole_callback.h"
#include "app/controls/smiley_source.h"
#include "platform/kit/unknown.h"
#include "platform/text_convert.h"

#include <climits>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

using namespace SOUI;

namespace {

// Builds a key with only an id and a path, leaving the data bytes empty.
SmileyImageKey path_key(int id, const wchar_t *path)
{
    SmileyImageKey k;
    k.id = id;
    k.path = path;
    return k;
}

// Gives a preview fixture's path as a wide string, the form LoadFromFile takes.
std::wstring fixture_wpath(const char *name)
{
    return utf8_to_wide(testsupport::fixture_path(std::string("preview/") + name));
}

// Copies the bytes into a growable memory stream and seeks back to the start, so Stream_Load reads
// from the first byte. The caller owns the returned reference.
IStream *stream_of(const std::vector<uint8_t> &bytes)
{
    IStream *s = nullptr;
    CreateStreamOnHGlobal(nullptr, TRUE, &s);
    s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    LARGE_INTEGER zero{};
    s->Seek(zero, STREAM_SEEK_SET, nullptr);
    return s;
}

// Reads a stream's whole content. Stat gives the size, and the seek is needed because a save
// leaves the position at the end.
std::vector<uint8_t> stream_bytes(IStream *s)
{
    STATSTG st{};
    s->Stat(&st, STATFLAG_NONAME);
    std::vector<uint8_t> out(st.cbSize.QuadPart);
    LARGE_INTEGER zero{};
    s->Seek(zero, STREAM_SEEK_SET, nullptr);
    s->Read(out.data(), static_cast<ULONG>(out.size()), nullptr);
    return out;
}

// Frame `frame` of a source drawn at its own size.
QImage draw_frame(ISmileySource *src, int frame, HRESULT *hr = nullptr)
{
    // The target matches the source's size, so a frame is drawn unscaled and pixel (x,y) of the
    // result is pixel (x,y) of the frame. Draw's result is handed back only when hr is given.
    SIZE size{};
    src->GetSize(&size);
    IRenderTarget rt(size.cx, size.cy);
    CRect rc(0, 0, size.cx, size.cy);
    HRESULT r = src->Draw(&rt, &rc, frame);
    if (hr)
        *hr = r;
    return *rt.GetImage();
}

struct SmileyTest : ::testing::Test {
    // The image cache is global, so each test must start with it empty and must release every
    // source before ending, which TearDown checks.
    void SetUp() override
    {
        controls_app();
        ASSERT_TRUE(g_smileyImageCache.empty());
    }
    void TearDown() override { EXPECT_TRUE(g_smileyImageCache.empty()); }
};

} // namespace

TEST(SmileyImageKey, HashAndIdentity)
{
    // Only id -1 hashes the path. Its UTF-16 units are folded as h*33 + unit starting from 0, and
    // then 10000 is added; for example, "ab" gives 97*33+98+10000 = 13299. Any other id, even -2,
    // hashes to the id itself.
    struct Case {
        SmileyImageKey key;
        uint32_t hash;
    } cases[] = {
        {path_key(-1, L"a"), 10097},
        {path_key(5, L"whatever"), 5},
        {path_key(-1, L""), 10000},
        {path_key(-1, L"ab"), 97 * 33 + 98 + 10000},
        // a character beyond the BMP counts as its two UTF-16 units
        {path_key(-1, L"\U0001F600"), 0xD83Du * 33 + 0xDE00u + 10000},
        {path_key(-2, L"a"), static_cast<uint32_t>(-2)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.hash, SmileyImageKeyHash(c.key)) << wide_to_utf8(c.key.path);
    // Equality compares id and path only, case-sensitively; the data bytes play no part.
    SmileyImageKey withData = path_key(-1, L"a");
    withData.data = {1, 2, 3};
    EXPECT_TRUE(withData == path_key(-1, L"a"));   // bytes take no part
    EXPECT_FALSE(path_key(-1, L"A") == path_key(-1, L"a"));
    EXPECT_FALSE(path_key(7, L"a") == path_key(-1, L"a"));
}

TEST(SmileyImageKey, FrameDelaysHaveAFloorAndACap)
{
    // Delays below 100 ms, including 0 and negatives, become 100. Delays above 60000 are cut to
    // 60000. Values between pass unchanged, so 110 stays 110.
    const int cases[][2] = {{-1, 100}, {0, 100}, {90, 100}, {100, 100}, {110, 110}, {500, 500},
                            {655350, 60000}, {INT_MAX, 60000}};
    for (const auto &c : cases)
        EXPECT_EQ(c[1], SmileyFrameDelay(c[0])) << c[0];
}

TEST_F(SmileyTest, SourcesOfOnePathShareOneImage)
{
    std::wstring png = fixture_wpath("gradient-red-blue.png");
    // Sources are made with new and freed with Release, which is how they hand back their cache
    // references.
    auto *a = new CSmileySource2, *b = new CSmileySource2;
    ASSERT_EQ(S_OK, a->LoadFromFile(png.c_str()));
    ASSERT_EQ(S_OK, b->LoadFromFile(png.c_str()));
    // Both loads of one path make the same key, so the cache hands out one shared image with two
    // references.
    ASSERT_EQ(a->GetImage(), b->GetImage());
    EXPECT_EQ(2, a->GetImage()->references);
    EXPECT_EQ(1u, g_smileyImageCache.size());

    // The same key again changes nothing; another one lets go of the first.
    const SmileyImage *img = a->GetImage();
    EXPECT_EQ(S_OK, a->LoadFromFile(png.c_str()));
    EXPECT_EQ(img, a->GetImage());
    EXPECT_EQ(2, img->references);
    std::wstring gif = fixture_wpath("anim.gif");
    // Loading a different path drops the old image's reference and adds a second cache entry for
    // the GIF, leaving the PNG with 1 reference.
    ASSERT_EQ(S_OK, a->LoadFromFile(gif.c_str()));
    EXPECT_EQ(1, img->references);
    EXPECT_EQ(2u, g_smileyImageCache.size());

    // Releasing the last holder removes its entry. The remaining entry is found by a key of id -1
    // and the GIF's path.
    b->Release();
    EXPECT_EQ(1u, g_smileyImageCache.size()); // the PNG went with its last holder
    EXPECT_EQ(1u, g_smileyImageCache.count(path_key(-1, gif.c_str())));
    a->Release();
}

TEST_F(SmileyTest, WithoutAPictureEveryQueryFails)
{
    auto *src = new CSmileySource2;
    std::vector<uint8_t> cut = preview_fixture("jpeg-cut.jpg");
    // A truncated JPEG, a null buffer and a missing file all fail with E_INVALIDARG and create no
    // cache entry.
    EXPECT_EQ(E_INVALIDARG, src->LoadFromMemory(cut.data(), static_cast<int>(cut.size())));
    EXPECT_EQ(E_INVALIDARG, src->LoadFromMemory(nullptr, 10));
    EXPECT_EQ(E_INVALIDARG, src->LoadFromFile(L"/nonexistent/picture.png"));
    EXPECT_TRUE(g_smileyImageCache.empty());
    int n = 0;
    SIZE size{};
    BSTR path = nullptr;
    EXPECT_EQ(E_FAIL, src->GetFrameCount(&n));
    EXPECT_EQ(E_FAIL, src->GetFrameDelay(0, &n));
    EXPECT_EQ(E_FAIL, src->GetSize(&size));
    EXPECT_EQ(E_FAIL, src->GetID(&n));
    EXPECT_EQ(E_FAIL, src->GetFile(&path));
    IRenderTarget rt(4, 4);
    CRect rc(0, 0, 4, 4);
    EXPECT_EQ(E_FAIL, src->Draw(&rt, &rc, 0));
    IStream *s = nullptr;
    CreateStreamOnHGlobal(nullptr, TRUE, &s);
    EXPECT_EQ(E_FAIL, src->Stream_Save(s));
    s->Release();
    // itf is preset to a non-null value to show that a refused QueryInterface clears the out
    // pointer.
    void *itf = &n;
    EXPECT_EQ(E_NOINTERFACE, src->QueryInterface(IID_IUnknown, &itf));
    EXPECT_EQ(nullptr, itf);
    src->Release();

    // Plain sources name no file by id.
    auto *plain = new CSmileySource;
    EXPECT_EQ(E_INVALIDARG, plain->LoadFromID(7));
    plain->Release();
}

TEST_F(SmileyTest, SavedObjectsLoadTheirPictureAgainById)
{
    // Ids name files under the working directory.
    std::string dir = testsupport::scratch_dir("smiley_ids");
    std::filesystem::create_directories(dir + "/gif");
    std::filesystem::copy_file(testsupport::fixture_path("preview/anim.gif"), dir + "/gif/7.gif");
    std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(dir);

    auto *src = new CSmileySource2;
    ASSERT_EQ(S_OK, src->LoadFromID(7));
    int id = 0;
    EXPECT_EQ(S_OK, src->GetID(&id));
    EXPECT_EQ(7, id);
    IStream *s = nullptr;
    CreateStreamOnHGlobal(nullptr, TRUE, &s);
    ASSERT_EQ(S_OK, src->Stream_Save(s));
    std::vector<uint8_t> bytes = stream_bytes(s);
    s->Release();
    // The saved form is 30 bytes. First comes the id as four little-endian bytes, then the path
    // length in UTF-16 units (11) as four more. Last come the 11 units of "./gif/7.gif" at two
    // bytes each, giving 4 + 4 + 22.
    std::vector<uint8_t> expect = {7, 0, 0, 0, 11, 0, 0, 0};
    for (char c : std::string("./gif/7.gif"))
        expect.insert(expect.end(), {static_cast<uint8_t>(c), 0});
    EXPECT_EQ(expect, bytes); // 30 bytes: no picture data
    src->Release();

    auto *again = new CSmileySource2;
    s = stream_of(bytes);
    // Loading those bytes restores both the id and the relative path.
    ASSERT_EQ(S_OK, again->Stream_Load(s));
    s->Release();
    EXPECT_EQ(S_OK, again->GetID(&id));
    EXPECT_EQ(7, id);
    BSTR file = nullptr;
    ASSERT_EQ(S_OK, again->GetFile(&file));
    EXPECT_EQ(std::wstring(L"./gif/7.gif"), std::wstring(file));
    SysFreeString(file);
    again->Release();
    std::filesystem::current_path(saved);
}

TEST_F(SmileyTest, StreamLoadTakesALengthOnlyWhenTheStreamHoldsIt)
{
    std::string png = testsupport::fixture_path("preview/gradient-red-blue.png");
    std::u16string units = utf8_to_utf16(png);
    // Builds a saved form by path: the id -1 header, a little-endian length n, then at most
    // unitsGiven of the path's units. This lets the stated length and the bytes present disagree.
    auto saved_form = [&](uint32_t n, size_t unitsGiven) {
        std::vector<uint8_t> b = {0xFF, 0xFF, 0xFF, 0xFF}; // id -1: by path
        for (int i = 0; i < 4; i++)
            b.push_back(static_cast<uint8_t>(n >> (8 * i)));
        for (size_t i = 0; i < unitsGiven && i < units.size(); i++)
            b.insert(b.end(), {static_cast<uint8_t>(units[i]), static_cast<uint8_t>(units[i] >> 8)});
        return b;
    };
    const uint32_t len = static_cast<uint32_t>(units.size());
    // Only the whole, consistent form loads. A form that states more units than the stream holds
    // (one more, up to 0x7FFFFFFF) fails with E_FAIL, and so does a header cut to three bytes.
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        HRESULT hr;
    } cases[] = {
        {"whole", saved_form(len, len), S_OK},
        {"length past the stream", saved_form(len + 1, len), E_FAIL},
        {"length far past the stream", saved_form(0x7FFFFFFF, len), E_FAIL},
        {"length above 32767", saved_form(32768, len), E_FAIL},
        {"header cut", {0xFF, 0xFF, 0xFF}, E_FAIL},
    };
    for (const Case &c : cases) {
        auto *src = new CSmileySource2;
        IStream *s = stream_of(c.bytes);
        EXPECT_EQ(c.hr, src->Stream_Load(s)) << c.what;
        // A failed load must not leave an image behind.
        EXPECT_EQ(c.hr == S_OK, src->GetImage() != nullptr) << c.what;
        s->Release();
        src->Release();
    }
}

TEST_F(SmileyTest, AnimatedPictureHasItsFramesAndDelays)
{
    std::vector<uint8_t> gif = preview_fixture("anim.gif");
    auto *src = new CSmileySource2;
    ASSERT_EQ(S_OK, src->LoadFromMemory(gif.data(), static_cast<int>(gif.size())));
    int n = 0;
    EXPECT_EQ(S_OK, src->GetFrameCount(&n));
    // The fixture GIF has three 64x48 frames with delays of 100, 100 and 500 ms. Frame indexes
    // outside 0..2 give E_INVALIDARG.
    EXPECT_EQ(3, n);
    SIZE size{};
    EXPECT_EQ(S_OK, src->GetSize(&size));
    EXPECT_EQ(64, size.cx);
    EXPECT_EQ(48, size.cy);
    std::vector<int> delays;
    for (int i = 0; i < 3; i++) {
        int d = 0;
        EXPECT_EQ(S_OK, src->GetFrameDelay(i, &d));
        delays.push_back(d);
    }
    EXPECT_EQ((std::vector<int>{100, 100, 500}), delays);
    int d = 0;
    EXPECT_EQ(E_INVALIDARG, src->GetFrameDelay(3, &d));
    EXPECT_EQ(E_INVALIDARG, src->GetFrameDelay(-1, &d));

    // Each frame is one solid colour, red, green and then blue, so sampling the centre (32,24)
    // shows which frame was drawn.
    const QColor colours[] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255)};
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(colours[i], draw_frame(src, i).pixelColor(32, 24)) << i;
    HRESULT hr = S_OK;
    QImage none = draw_frame(src, 3, &hr);
    EXPECT_EQ(E_INVALIDARG, hr);
    EXPECT_EQ(0, qAlpha(none.pixel(32, 24))); // nothing drawn
    // A negative frame is refused the same way as one past the end.
    draw_frame(src, -1, &hr);
    EXPECT_EQ(E_INVALIDARG, hr);
    src->Release();

    // One frame: no delays.
    std::vector<uint8_t> png = preview_fixture("gradient-red-blue.png");
    src = new CSmileySource2;
    ASSERT_EQ(S_OK, src->LoadFromMemory(png.data(), static_cast<int>(png.size())));
    // A single-frame picture has no delay even for frame 0, so the call fails with E_FAIL rather
    // than E_INVALIDARG.
    EXPECT_EQ(E_FAIL, src->GetFrameDelay(0, &d));
    // Frame 0 must match the fixture, as Qt decodes it into premultiplied ARGB, pixel for pixel.
    EXPECT_EQ(0, testsupport::pixel_differences(preview_image("gradient-red-blue.png"), draw_frame(src, 0)));
    src->Release();
}

TEST_F(SmileyTest, HostilePicturesAreRefusedOrCutToTheirFirstFrame)
{
    std::vector<uint8_t> png = preview_fixture("hostile-png-60000.png");
    auto *src = new CSmileySource2;
    // This PNG is refused outright, so the source keeps no image.
    EXPECT_EQ(E_INVALIDARG, src->LoadFromMemory(png.data(), static_cast<int>(png.size())));

    // 40,000 frames of a 65535-pixel-wide screen would need gigabytes side by side.
    std::vector<uint8_t> gif = preview_fixture("hostile-gif-wide-40000.gif");
    // The same source is reused, and each successful load replaces its picture.
    ASSERT_EQ(S_OK, src->LoadFromMemory(gif.data(), static_cast<int>(gif.size())));
    int n = 0;
    src->GetFrameCount(&n);
    EXPECT_EQ(1, n);
    // Frames are kept in one strip image, whose byte size stays within SMILEY_MAX_STRIP_BYTES. The
    // reported width stays the full 65535.
    EXPECT_LE(static_cast<uint64_t>(src->GetImage()->frames.sizeInBytes()), SMILEY_MAX_STRIP_BYTES);
    SIZE size{};
    src->GetSize(&size);
    EXPECT_EQ(65535, size.cx);

    // A frame that can't be decoded ends the picture before it.
    std::vector<uint8_t> bad = preview_fixture("hostile-gif-bad-frame.gif");
    ASSERT_EQ(S_OK, src->LoadFromMemory(bad.data(), static_cast<int>(bad.size())));
    src->GetFrameCount(&n);
    // Only the frame before the undecodable one remains, so the count is 1.
    EXPECT_EQ(1, n);
    src->Release();
}

TEST_F(SmileyTest, MemoryKeysNeverRepeat)
{
    std::vector<uint8_t> bytes(16, 1);
    // Keys from the same bytes and length still differ, so two memory loads never share a cache
    // entry. Each key keeps its own copy of the bytes, and its path begins with the literal prefix
    // and holds the size.
    SmileyImageKey a = MakeMemoryImageKey(bytes.data(), 16), b = MakeMemoryImageKey(bytes.data(), 16);
    EXPECT_FALSE(a == b);
    EXPECT_EQ(bytes, a.data);
    EXPECT_EQ(0u, a.path.rfind(L"adress：", 0));
    EXPECT_NE(std::wstring::npos, a.path.find(L"，size：16"));

    // One buffer, two pictures of one size in turn, the first still shown: the second
    // source shows its own.
    std::vector<uint8_t> first = preview_fixture("gradient-red-blue.png");
    std::vector<uint8_t> second = preview_fixture("gradient-green-yellow.png");
    // Equal lengths mean the second load uses the same address and size as the first. Because
    // memory keys never repeat, it still gets its own image.
    ASSERT_EQ(first.size(), second.size());
    std::vector<uint8_t> buffer = first;
    auto *shown = new CSmileySource2, *next = new CSmileySource2;
    ASSERT_EQ(S_OK, shown->LoadFromMemory(buffer.data(), static_cast<int>(buffer.size())));
    buffer = second;
    ASSERT_EQ(S_OK, next->LoadFromMemory(buffer.data(), static_cast<int>(buffer.size())));
    EXPECT_EQ(0, testsupport::pixel_differences(preview_image("gradient-green-yellow.png"), draw_frame(next, 0)));
    // The first source still shows its picture after its buffer was overwritten, so the image does
    // not depend on the caller's bytes.
    EXPECT_EQ(0, testsupport::pixel_differences(preview_image("gradient-red-blue.png"), draw_frame(shown, 0)));
    shown->Release();
    next->Release();
}

namespace {

// A timer handler that counts what the host asks of it.
struct FakeHandler final : ITimerHandler {
    // ref starts at 1 for the test's own hold. Release only counts down and never deletes, since
    // these handlers live on the stack.
    ULONG ref = 1;
    int timers = 0, clears = 0;
    CRect rect{20, 20, 40, 40};
    HRESULT QueryInterface(REFIID, void **) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++ref; }
    ULONG Release() override { return --ref; }
    void OnTimer(IRenderTarget *rt) override
    {
        timers++;
        rt->FillSolidRect(&rect, RGBA(0, 0, 255, 255));
    }
    void Clear() override { clears++; }
    void GetRect(LPRECT rc) override { *rc = rect; }
};

} // namespace

TEST_F(SmileyTest, HostTimersAreOneShotAndLoseTwentyMillisecondsEverySecondTick)
{
    RichEditWindow w;
    ASSERT_NE(nullptr, w.re);
    // The host wraps the window's rich edit, uses CreateSmileySource2 as its source factory and is
    // freed by its final Release.
    auto *host = new SUnknownImpl<CSmileyHost>(w.re, &CreateSmileySource2);
    FakeHandler a, b;
    EXPECT_EQ(S_OK, host->SetTimer(&a, 100));
    // A second timer for a handler that already has one is refused with S_FALSE, and the first is
    // kept: a fires only after ten ticks, not after 30 ms.
    EXPECT_EQ(S_FALSE, host->SetTimer(&a, 30));
    EXPECT_EQ(S_OK, host->SetTimer(&b, 40));
    EXPECT_EQ(2u, a.ref); // an entry holds its handler
    // With 10 ms ticks, three leave b's 40 ms timer unfired and the fourth fires it. a's 100 ms
    // timer needs all ten.
    for (int tick = 1; tick <= 3; tick++)
        host->OnTimer(10);
    EXPECT_EQ(0, b.timers); // 40 - 20 = 20 left
    host->OnTimer(10);
    EXPECT_EQ(1, b.timers);
    // A timer fires once. Its entry is then dropped and the handler's reference released, leaving
    // one entry.
    EXPECT_EQ(1u, b.ref);
    EXPECT_EQ(1u, host->TimerCount());
    for (int tick = 5; tick <= 9; tick++)
        host->OnTimer(10);
    EXPECT_EQ(0, a.timers);
    host->OnTimer(10); // the tenth tick: 100 ms gone
    EXPECT_EQ(1, a.timers);
    EXPECT_EQ(0u, host->TimerCount());

    host->SetTimer(&a, 100);
    host->SetTimer(&b, 100);
    // KillTimer calls the handler's Clear and releases it at once.
    EXPECT_EQ(S_OK, host->KillTimer(&a));
    EXPECT_EQ(1, a.clears);
    EXPECT_EQ(1u, a.ref);
    // A change of the rich edit's content clears every timer.
    w.re->SetWindowText(L"x");
    EXPECT_EQ(1, b.clears);
    EXPECT_EQ(0u, host->TimerCount());

    ISmileySource *src = nullptr;
    // CreateSource uses the factory given to the host, so the new source is a CSmileySource2.
    EXPECT_EQ(S_OK, host->CreateSource(&src));
    EXPECT_NE(nullptr, dynamic_cast<CSmileySource2 *>(src));
    src->Release();
    LRESULT len = 0;
    // The message reaches the rich edit, whose text is now "x", one character long.
    EXPECT_EQ(S_OK, host->SendMessage(WM_GETTEXTLENGTH, 0, 0, &len));
    EXPECT_EQ(1, len);
    host->SetTimer(&b, 100);
    // Destroying the host releases handlers that are still waiting, so b's count falls back to 1.
    EXPECT_EQ(0u, host->Release());
    EXPECT_EQ(1u, b.ref); // the host let go of it
}

TEST_F(SmileyTest, CallbackNamesStoragesAndCommitsBeforeEveryHundredth)
{
    RichEditWindow w;
    auto *host = new SUnknownImpl<CSmileyHost>(w.re, &CreateSmileySource2);
    // The callback holds its own reference to the host, so the test's reference can be dropped at
    // once.
    auto *cb = new CRichEditOleCallback(host);
    host->Release();
    IStorage *root = cb->GetRootStorage();
    ASSERT_NE(nullptr, root);
    // Each new storage is named REStorage_ plus a running number from 1. The root's commit count
    // equals i / 100: 0 up to 99, 1 at 100 and 101, and 2 at 200.
    for (int i = 1; i <= 200; i++) {
        IStorage *stg = nullptr;
        ASSERT_EQ(S_OK, cb->GetNewStorage(&stg));
        if (i == 1 || i == 2 || i == 99 || i == 100 || i == 101 || i == 200) {
            STATSTG st{};
            stg->Stat(&st, STATFLAG_DEFAULT);
            EXPECT_EQ(L"REStorage_" + std::to_wstring(i), std::wstring(st.pwcsName));
            CoTaskMemFree(st.pwcsName);
            EXPECT_EQ(static_cast<ULONG>(i / 100), StgCommitCount(root)) << i;
        }
        stg->Release();
    }

    ISmileyHost *h = nullptr;
    // Asking for ISmileyHost returns the very host passed in.
    ASSERT_EQ(S_OK, cb->QueryInterface(IID_ISmileyHost, reinterpret_cast<void **>(&h)));
    EXPECT_EQ(static_cast<ISmileyHost *>(host), h);
    h->Release();
    IUnknown *u = nullptr;
    EXPECT_EQ(S_OK, cb->QueryInterface(IID_IRichEditOleCallback, reinterpret_cast<void **>(&u)));
    u->Release();
    EXPECT_EQ(E_NOINTERFACE, cb->QueryInterface(IID_IStream, reinterpret_cast<void **>(&u)));
    // QueryAcceptData accepts when fReally is FALSE. When it is TRUE, it reports E_NOTIMPL, as
    // GetClipboardData does.
    EXPECT_EQ(S_OK, cb->QueryAcceptData(nullptr, nullptr, 0, FALSE, nullptr));
    EXPECT_EQ(E_NOTIMPL, cb->QueryAcceptData(nullptr, nullptr, 0, TRUE, nullptr));
    EXPECT_EQ(E_NOTIMPL, cb->GetClipboardData(nullptr, 0, nullptr));
    // The test holds the only reference left, so this Release frees the callback.
    EXPECT_EQ(0u, cb->Release());
}

TEST_F(SmileyTest, HooksCreateTheImageControlWithoutRegistration)
{
    // An arbitrary class id, used to show that the hooks leave other classes alone.
    const CLSID kOther = {0x5EED0001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
    void *obj = nullptr;
    LPOLESTR prog = nullptr;
    auto create = [&](REFCLSID clsid, REFIID iid) { return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC, iid, &obj); };
    // Before the hooks, the smiley control is not registered.
    ASSERT_EQ(REGDB_E_CLASSNOTREG, create(CLSID_SSmileyCtrl, IID_ISmileyCtrl));

    ASSERT_TRUE(InstallSmileyNoComHooks());
    ASSERT_EQ(S_OK, create(CLSID_SSmileyCtrl, IID_ISmileyCtrl));
    static_cast<ISmileyCtrl *>(obj)->Release();
    // When the requested interface is missing, the hooked creation returns E_NOINTERFACE and frees
    // the object it made.
    EXPECT_EQ(E_NOINTERFACE, create(CLSID_SSmileyCtrl, IID_IStream)); // the new object is gone again
    ASSERT_EQ(S_OK, ProgIDFromCLSID(CLSID_SSmileyCtrl, &prog));
    EXPECT_EQ(std::wstring(L"SSmileyCtrl.NoCOM.1"), std::wstring(prog));
    CoTaskMemFree(prog);
    // Other class ids behave as without the hooks.
    EXPECT_EQ(REGDB_E_CLASSNOTREG, create(kOther, IID_IUnknown));
    EXPECT_EQ(REGDB_E_CLASSNOTREG, ProgIDFromCLSID(kOther, &prog));

    // Removing the hooks brings back the unhooked results and puts CoCreateInstance back into
    // g_pfnCoCreateInstance.
    RemoveSmileyNoComHooks();
    EXPECT_EQ(REGDB_E_CLASSNOTREG, create(CLSID_SSmileyCtrl, IID_ISmileyCtrl));
    EXPECT_EQ(REGDB_E_CLASSNOTREG, ProgIDFromCLSID(CLSID_SSmileyCtrl, &prog));
    EXPECT_EQ(reinterpret_cast<void *>(&CoCreateInstance), reinterpret_cast<void *>(g_pfnCoCreateInstance));
    // GDI+ start-up succeeds and is shut down again straight after.
    EXPECT_TRUE(GdiplusInit());
    GdiplusTerm();
}
