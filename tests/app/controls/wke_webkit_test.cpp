// The web-view control over a recording stand-in view: creation, page address, size,
// timer, paint, buffer updates, input forwarding, composition and destruction.
#include "controls_fixture.h"

#include "app/controls/wke_loader.h"
#include "app/controls/wke_webkit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <memory>
#include <string>
#include <vector>

using namespace SOUI;

namespace {

// Records every call as text; a call after its destruction is recorded as a fault.
struct FakeView : IWkeWebView {
    std::vector<std::string> calls;
    IWkeBufHandler *handler = nullptr;
    bool destroyed = false;
    bool calledAfterDestroy = false;
    bool handlerAtDestroy = false;
    bool answer = true; // what the input operations answer
    int width = 0, height = 0;
    std::vector<uint32_t> px;
    wke_rect_t caret{5, 6, 2, 14};

    void rec(const std::string &s)
    {
        if (destroyed)
            calledAfterDestroy = true;
        calls.push_back(s);
    }
    static std::string n(long v) { return std::to_string(v); }
    void setBufHandler(IWkeBufHandler *h) override
    {
        rec(h ? "handler" : "handler:none");
        handler = h;
    }
    void loadURL(const wchar_t *url) override
    {
        std::wstring w(url);
        rec("load:" + std::string(w.begin(), w.end()));
    }
    void resize(int w, int h) override
    {
        rec("resize:" + n(w) + "," + n(h));
        width = w;
        height = h;
    }
    void tick() override { rec("tick"); }
    const uint32_t *pixels(int *w, int *h) override
    {
        *w = width;
        *h = height;
        return px.size() == static_cast<size_t>(width) * height && !px.empty() ? px.data() : nullptr;
    }
    bool mouseEvent(unsigned msg, int x, int y, unsigned flags) override
    {
        rec("mouse:" + n(msg) + "," + n(x) + "," + n(y) + "," + n(flags));
        return answer;
    }
    bool mouseWheel(int x, int y, int delta, unsigned flags) override
    {
        rec("wheel:" + n(x) + "," + n(y) + "," + n(delta) + "," + n(flags));
        return answer;
    }
    bool keyDown(unsigned k, unsigned f, bool s) override
    {
        rec("keydown:" + n(k) + "," + n(f) + "," + n(s));
        return answer;
    }
    bool keyUp(unsigned k, unsigned f, bool s) override
    {
        rec("keyup:" + n(k) + "," + n(f) + "," + n(s));
        return answer;
    }
    bool keyPress(unsigned k, unsigned f, bool s) override
    {
        rec("char:" + n(k) + "," + n(f) + "," + n(s));
        return answer;
    }
    void focus() override { rec("focus"); }
    void unfocus() override { rec("unfocus"); }
    wke_rect_t getCaret() override
    {
        rec("caret");
        return caret;
    }
    ~FakeView() = default;
};

// Views made by the stand-in engine; kept after destruction to see late calls.
std::vector<std::unique_ptr<FakeView>> g_views;
bool g_noView = false;

IWkeWebView *fake_create()
{
    if (g_noView)
        return nullptr;
    g_views.push_back(std::make_unique<FakeView>());
    return g_views.back().get();
}

void fake_destroy(IWkeWebView *view)
{
    auto *v = static_cast<FakeView *>(view);
    v->handlerAtDestroy = v->handler != nullptr;
    v->destroyed = true;
}

// Runs the event loop until pred holds or a generous limit passes.
template <class P> bool wait_for(P pred)
{
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return pred();
}

class WkeWebkitTest : public ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        controls_app()->RegisterWindowClass<SWkeWebkit>();
        loader = std::make_unique<SWkeLoader>();
        loader->m_funWkeCreateWebView = &fake_create;
        loader->m_funWkeDestroyWebView = &fake_destroy;
        g_views.clear();
        g_noView = false;
    }
    void TearDown() override
    {
        ControlsTest::TearDown();
        loader.reset();
        g_views.clear();
    }
    // A control at (20,30)-(220,130) with a 4-pixel margin: its client area starts
    // at (24,34).
    SWkeWebkit *make(const wchar_t *attrs = L"url=\"file:///a.html\"")
    {
        host = &open(L"LAYOUT:XML_EMPTY");
        std::wstring xml = std::wstring(L"<x><wkeWebkit name=\"web\" pos=\"20,30,220,130\" margin=\"4\" ") + attrs +
                           L"/></x>";
        EXPECT_TRUE(host->GetRoot()->CreateChildren(xml.c_str()));
        kit_input::settle();
        return static_cast<SWkeWebkit *>(host->GetRoot()->FindChildByName(L"web"));
    }
    FakeView &view() { return *g_views.back(); }

    std::unique_ptr<SWkeLoader> loader;
    Host *host = nullptr;
};

} // namespace

TEST_F(WkeWebkitTest, CreationLoadsThePageAndPumpsTheView)
{
    SWkeWebkit *web = make();
    ASSERT_NE(nullptr, web);
    EXPECT_TRUE(web->IsClass(L"wkeWebkit"));
    EXPECT_TRUE(web->IsClass(L"window"));
    EXPECT_TRUE(web->IsFocusable());
    ASSERT_EQ(1u, g_views.size());
    ASSERT_GE(view().calls.size(), 2u);
    EXPECT_EQ("handler", view().calls[0]);
    EXPECT_EQ("load:file:///a.html", view().calls[1]);
    // Laid out: the client area's size, then an update.
    CRect client = web->GetClientRect();
    EXPECT_EQ(192, client.Width());
    auto &c = view().calls;
    auto resize = std::find(c.begin(), c.end(), "resize:192,92");
    ASSERT_NE(c.end(), resize) << testing::PrintToString(c);
    ASSERT_NE(c.end(), resize + 1);
    EXPECT_EQ("tick", *(resize + 1));

    // The timer pumps it while nothing else happens.
    c.clear();
    EXPECT_TRUE(wait_for([&] { return std::count(c.begin(), c.end(), "tick") >= 2; }));
    // A page set later loads at once; the name is taken in any case.
    c.clear();
    EXPECT_EQ(S_OK, web->SetAttribute(L"URL", L"https://example.invalid/", FALSE));
    ASSERT_FALSE(c.empty());
    EXPECT_EQ("load:https://example.invalid/", c.front());
    EXPECT_EQ(L"https://example.invalid/", web->GetUrl());
    // A size change resizes and updates.
    c.clear();
    CRect rc(20, 30, 120, 80);
    web->Move(&rc);
    std::vector<std::string> expected{"resize:92,42", "tick"};
    ASSERT_GE(c.size(), 2u);
    EXPECT_EQ(expected, std::vector<std::string>(c.begin(), c.begin() + 2));
    // Another element timer is not the view's.
    c.clear();
    web->SSendMessage(WM_TIMER, 2);
    EXPECT_TRUE(c.empty());
    web->SSendMessage(WM_TIMER, WKE_TIMER_ID);
    EXPECT_EQ(std::vector<std::string>{"tick"}, c);
}

TEST_F(WkeWebkitTest, PaintCopiesOrBlendsTheViewsPixels)
{
    SWkeWebkit *web = make();
    ASSERT_NE(nullptr, web);
    FakeView &v = view();
    // Opaque green, a blue first pixel and a half-transparent green second one.
    v.px.assign(static_cast<size_t>(v.width) * v.height, 0xFF00FF00u);
    v.px[0] = 0xFF0000FFu;
    v.px[1] = 0x80008000u;
    auto paint = [&](BYTE alpha) {
        web->GetStyle().alpha = alpha;
        IRenderTarget rt(300, 200);
        rt.GetPainter()->fillRect(QRect(0, 0, 300, 200), Qt::white);
        web->SSendMessage(WM_PAINT, reinterpret_cast<WPARAM>(&rt));
        return rt.GetImage()->convertToFormat(QImage::Format_ARGB32);
    };
    QImage copied = paint(255);
    EXPECT_EQ(QColor(0, 0, 255), copied.pixelColor(24, 34)); // the view's (0,0) at the client's corner
    EXPECT_EQ(128, copied.pixelColor(25, 34).alpha());        // copied, not drawn over
    EXPECT_EQ(QColor(0, 255, 0), copied.pixelColor(100, 80));
    EXPECT_EQ(QColor(255, 255, 255), copied.pixelColor(23, 34)); // the margin is not the view's
    EXPECT_EQ(QColor(255, 255, 255), copied.pixelColor(24 + 192, 80));

    QImage blended = paint(128);
    QColor g = blended.pixelColor(100, 80);
    EXPECT_EQ(255, g.alpha());
    EXPECT_NEAR(127, g.red(), 2);
    EXPECT_EQ(255, g.green());
    EXPECT_NEAR(127, g.blue(), 2);
    QColor half = blended.pixelColor(25, 34); // per-pixel alpha and constant alpha together
    EXPECT_NEAR(191, half.red(), 3);
    EXPECT_EQ(255, half.alpha());
}

TEST_F(WkeWebkitTest, BufferUpdatesRepaintTheirRectangleInTheClientArea)
{
    SWkeWebkit *web = make();
    ASSERT_NE(nullptr, web);
    kit_input::settle();
    struct PaintSpy : QObject {
        QRegion region;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                region += static_cast<QPaintEvent *>(e)->region();
            return false;
        }
    } spy;
    web->GetWidget()->installEventFilter(&spy);
    ASSERT_NE(nullptr, view().handler);
    view().handler->onBufUpdated(wke_rect_t{1, 2, 3, 4});
    EXPECT_TRUE(wait_for([&] { return !spy.region.isEmpty(); }));
    // Widget coordinates: the client area starts 4 pixels in.
    EXPECT_TRUE(spy.region.contains(QRect(5, 6, 3, 4))) << spy.region.boundingRect().x();
    EXPECT_FALSE(spy.region.contains(QPoint(1, 2)));
    web->GetWidget()->removeEventFilter(&spy);
}

TEST_F(WkeWebkitTest, InputReachesTheViewInClientCoordinates)
{
    SWkeWebkit *web = make();
    ASSERT_NE(nullptr, web);
    FakeView &v = view();
    const LPARAM at = MAKELPARAM(50, 60); // host coordinates; client (26,26)
    const std::string M = ",26,26,";
    web->SetFocus(); // so that a press adds nothing
    struct Case {
        UINT msg;
        WPARAM wp;
        LPARAM lp;
        std::string call;
    } cases[] = {
        {WM_MOUSEMOVE, MK_SHIFT, at, "mouse:512" + M + "4"},
        {WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, at, "mouse:513" + M + "9"},
        {WM_LBUTTONUP, 0, at, "mouse:514" + M + "0"},
        {WM_LBUTTONDBLCLK, MK_LBUTTON, at, "mouse:515" + M + "1"},
        {WM_RBUTTONDOWN, MK_RBUTTON, at, "mouse:516" + M + "2"},
        {WM_RBUTTONUP, 0, at, "mouse:517" + M + "0"},
        {WM_RBUTTONDBLCLK, MK_RBUTTON, at, "mouse:518" + M + "2"},
        {WM_MBUTTONDOWN, MK_MBUTTON, at, "mouse:519" + M + "16"},
        {WM_MBUTTONUP, 0, at, "mouse:520" + M + "0"},
        {WM_MBUTTONDBLCLK, MK_MBUTTON, at, "mouse:521" + M + "16"},
        // The wheel as well: what is under the pointer scrolls.
        {WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, static_cast<WORD>(-120)), at, "wheel:26,26,-120,8"},
        {WM_KEYDOWN, 0x25, MAKELPARAM(1, KF_REPEAT | KF_EXTENDED | 0x4B), "keydown:37,16640,0"},
        {WM_KEYUP, 'A', MAKELPARAM(1, 0x1E), "keyup:65,0,0"},
        {WM_CHAR, L'é', MAKELPARAM(1, KF_REPEAT), "char:233,16384,0"},
    };
    for (const Case &c : cases) {
        v.calls.clear();
        v.answer = true;
        BOOL handled = FALSE;
        web->SSendMessage(c.msg, c.wp, c.lp, &handled);
        EXPECT_EQ(std::vector<std::string>{c.call}, v.calls);
        EXPECT_TRUE(handled) << c.call;
        v.answer = false; // the view's answer is the message's
        handled = TRUE;
        web->SSendMessage(c.msg, c.wp, c.lp, &handled);
        EXPECT_FALSE(handled) << c.call;
    }
    // A press takes the focus and the capture; a release gives the capture back.
    web->SSendMessage(WM_RBUTTONDOWN, MK_RBUTTON, at);
    EXPECT_TRUE(web->IsFocused());
    EXPECT_EQ(web, host->GetCapture());
    web->SSendMessage(WM_RBUTTONUP, 0, at);
    EXPECT_EQ(nullptr, host->GetCapture());

    v.calls.clear();
    web->SSendMessage(WM_KILLFOCUS);
    web->SSendMessage(WM_SETFOCUS);
    EXPECT_EQ((std::vector<std::string>{"unfocus", "focus"}), v.calls);
}

TEST_F(WkeWebkitTest, KitInputAndCompositionReachTheView)
{
    SWkeWebkit *web = make();
    ASSERT_NE(nullptr, web);
    FakeView &v = view();
    QWidget *w = web->GetWidget();
    QPoint local(30, 30); // host (50,60)
    web->SetFocus();
    v.calls.clear();
    QMouseEvent dbl(QEvent::MouseButtonDblClick, local, w->mapToGlobal(local), Qt::MiddleButton, Qt::MiddleButton,
                    Qt::NoModifier);
    QApplication::sendEvent(w, &dbl);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Left, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(w, &up);
    std::vector<std::string> expected{"mouse:521,26,26,16", "keyup:37,16640,0"};
    EXPECT_EQ(expected, v.calls);

    // The start of a composition: the caret, shifted into the client area, is where
    // the input method places its windows.
    v.calls.clear();
    QInputMethodEvent start(QStringLiteral("ni"), {});
    QApplication::sendEvent(w, &start);
    EXPECT_EQ(std::vector<std::string>{"caret"}, v.calls);
    EXPECT_EQ(QRect(9, 10, 2, 14), w->inputMethodQuery(Qt::ImCursorRectangle).toRect());
    // Committed text comes as characters; the next composition starts again.
    v.calls.clear();
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("你"));
    QApplication::sendEvent(w, &commit);
    QApplication::sendEvent(w, &start);
    expected = {"char:20320,0,0", "caret"};
    EXPECT_EQ(expected, v.calls);
}

TEST_F(WkeWebkitTest, WithoutAViewTheElementIsNotCreated)
{
    g_noView = true;
    std::vector<SStringW> lines;
    KitLogSink old = SetKitLogSink([&](const SStringW &l) { lines.push_back(l); });
    EXPECT_EQ(nullptr, make());
    SetKitLogSink(old);
    bool logged = false;
    for (const SStringW &l : lines)
        logged |= l.find(L"[web]") != std::wstring::npos && l.find(L"could not be created") != std::wstring::npos;
    EXPECT_TRUE(logged);

    // Without a loader at all, too.
    g_noView = false;
    loader.reset();
    EXPECT_EQ(nullptr, make());
    EXPECT_TRUE(g_views.empty());
}

TEST_F(WkeWebkitTest, NoEngineCallAfterDestruction)
{
    SWkeWebkit *web = make();
    ASSERT_NE(nullptr, web);
    FakeView &v = view();
    host->GetRoot()->DestroyChild(web);
    ASSERT_TRUE(v.destroyed);
    EXPECT_FALSE(v.handlerAtDestroy); // withdrawn first
    EXPECT_EQ("handler:none", v.calls.back());
    // Well past several timer periods: nothing more reaches the view.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 200)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(v.calledAfterDestroy);
}
