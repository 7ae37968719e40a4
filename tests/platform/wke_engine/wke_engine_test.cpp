// The web-view engine library as the program loads it (the build's TbRec/wke.dll):
// local pages drawn into the view's pixels, links, scrolling, buffer updates from the
// periodic update, and no network: remote pages, pictures and links are refused, with
// a listening local server proving that nothing connects to it.
#include "platform/win32.h"
#include "platform/wke_view.h"
#include "support/fixtures.h"
#include "support/local_pages.h"

#include <QApplication>
#include <QBuffer>
#include <QDesktopServices>
#include <QImage>
#include <QUrl>
#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using testsupport::kPageLinkX;
using testsupport::kPageLinkY;
using testsupport::write_colour_page;

namespace {

// The engine's four entry points, loaded once.
struct Engine {
    wke_init_fn init = nullptr;
    wke_shutdown_fn shutdown = nullptr;
    wke_create_view_fn create = nullptr;
    wke_destroy_view_fn destroy = nullptr;
};

const Engine &engine()
{
    static Engine e = [] {
        // Views need the host's Qt application.
        static int argc = 1;
        static char name[] = "wke_engine_test";
        static char *argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QApplication(argc, argv);
        Engine r;
        HMODULE mod = LoadLibraryW(QString::fromUtf8(WKE_ENGINE).toStdWString().c_str());
        if (!mod)
            return r;
        r.init = reinterpret_cast<wke_init_fn>(GetProcAddress(mod, "wkeInit"));
        r.shutdown = reinterpret_cast<wke_shutdown_fn>(GetProcAddress(mod, "wkeShutdown"));
        r.create = reinterpret_cast<wke_create_view_fn>(GetProcAddress(mod, "wkeCreateWebView"));
        r.destroy = reinterpret_cast<wke_destroy_view_fn>(GetProcAddress(mod, "wkeDestroyWebView"));
        if (r.init)
            r.init();
        return r;
    }();
    return e;
}

struct UpdateRecorder : IWkeBufHandler {
    std::vector<wke_rect_t> updates;
    void onBufUpdated(const wke_rect_t &r) override { updates.push_back(r); }
};

// One view with a recording handler.
class View {
public:
    View() : v(engine().create()) { v->setBufHandler(&rec); }
    ~View() { engine().destroy(v); }
    // Loads, lays out at that size and draws.
    void show(const std::string &url, int w = 200, int h = 150)
    {
        load(url);
        v->resize(w, h);
        v->tick();
    }
    void load(const std::string &url) { v->loadURL(QString::fromStdString(url).toStdWString().c_str()); }
    QImage image()
    {
        int w = 0, h = 0;
        const uint32_t *px = v->pixels(&w, &h);
        if (!px)
            return QImage();
        return QImage(reinterpret_cast<const uchar *>(px), w, h, w * 4, QImage::Format_ARGB32_Premultiplied).copy();
    }
    // The colour of the far corner, away from any link.
    QColor corner()
    {
        QImage img = image();
        return img.isNull() ? QColor() : img.pixelColor(img.width() - 3, img.height() - 3);
    }
    void click(int x, int y)
    {
        v->mouseEvent(WKE_MSG_LBUTTONDOWN, x, y, WKE_LBUTTON);
        v->mouseEvent(WKE_MSG_LBUTTONUP, x, y, 0);
    }

    IWkeWebView *v;
    UpdateRecorder rec;
};

// The engine's log lines ("wke" category) while the object lives.
class EngineLog {
public:
    EngineLog() { old = qInstallMessageHandler(&EngineLog::handle); }
    ~EngineLog() { qInstallMessageHandler(old); }
    static std::vector<std::string> &lines()
    {
        static std::vector<std::string> l;
        return l;
    }
    static bool has(const std::string &part)
    {
        for (const std::string &l : lines())
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext &ctx, const QString &msg)
    {
        if (ctx.category && std::string(ctx.category) == "wke")
            lines().push_back(msg.toStdString());
    }
    QtMessageHandler old = nullptr;
};

// A listening local server: counts the connections made to it (the kernel completes
// them without an accept, so a connection attempt is never missed).
class CountingServer {
public:
    CountingServer()
    {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        listen(fd, 16);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~CountingServer() { close(fd); }
    std::string url(const std::string &path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
    int connections()
    {
        int n = 0;
        for (int c; (c = accept(fd, nullptr, nullptr)) >= 0; n++)
            close(c);
        return n;
    }
    int fd = -1;
    int port = 0;
};

// Records every address handed to the desktop for these schemes.
class UrlSpy : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void open(const QUrl &url) { opened.push_back(url.toString().toStdString()); }
    std::vector<std::string> opened;
};

class WkeEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(nullptr, engine().create) << WKE_ENGINE;
        dir = testsupport::scratch_dir(std::string("wke_engine_") +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
        EngineLog::lines().clear();
        for (const char *s : {"http", "https", "mailto", "ftp", "file"})
            QDesktopServices::setUrlHandler(s, &spy, "open");
    }
    void TearDown() override
    {
        for (const char *s : {"http", "https", "mailto", "ftp", "file"})
            QDesktopServices::unsetUrlHandler(s);
    }
    std::string file(const std::string &name, const std::string &text)
    {
        std::ofstream(fs::path(dir) / name, std::ios::binary) << text;
        return "file://" + (fs::path(dir) / name).string();
    }
    // A red square picture, written by Qt's PNG writer.
    QByteArray red_png()
    {
        QImage img(16, 16, QImage::Format_RGB32);
        img.fill(QColor(255, 0, 0));
        QByteArray bytes;
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
        return bytes;
    }

    std::string dir;
    EngineLog log;
    UrlSpy spy;
    CountingServer server;
};

const QColor kWhite(255, 255, 255);

} // namespace

TEST_F(WkeEngineTest, EntryPointsMakeViewsOnlyWhenInitialised)
{
    engine().shutdown();
    EXPECT_EQ(nullptr, engine().create());
    engine().init();
    IWkeWebView *v = engine().create();
    ASSERT_NE(nullptr, v);
    engine().destroy(v);
    engine().destroy(nullptr);
}

TEST_F(WkeEngineTest, ShowsLocalPagesAndNothingElse)
{
    const std::string blue = write_colour_page(dir, "blue.html", "#2060a0");
    server.connections();
    mkfifo((dir + "/pipe.html").c_str(), 0600);
    fs::create_directories(dir + "/folder.html");
    QByteArray png = red_png();
    const std::string pngPage = file("picture.png", png.toStdString());
    struct Case {
        std::string url;
        QColor colour;   // at the far corner
        std::string log; // a part of the engine's log line, or "" for none
    } cases[] = {
        {blue, QColor(0x20, 0x60, 0xa0), ""},
        {file("attr.htm", "<html><body bgcolor=\"#00a000\">text</body></html>"), QColor(0, 0xa0, 0), ""},
        {"data:text/html,%3Cbody%20bgcolor%3D%22%23c000c0%22%3E%3C/body%3E", QColor(0xc0, 0, 0xc0), ""},
        {"data:text/html;base64," + QByteArray("<body bgcolor='#00c0c0'>x</body>").toBase64().toStdString(),
         QColor(0, 0xc0, 0xc0), ""},
        // Plain text is shown as text, not read as markup.
        {file("plain.txt", "<body bgcolor='#ff0000'>\n"), kWhite, ""},
        {"data:,<body bgcolor='#ff0000'>", kWhite, ""},
        // Remote pages never load; a file: URL with a host is a network share.
        {server.url("/page.html"), kWhite, "refused a page that is not local"},
        {"https://example.invalid/", kWhite, "refused a page that is not local"},
        {"file://fileserver/share/page.html", kWhite, "refused a page that is not local"},
        // Nothing to show: missing, a pipe (would block the view), a folder, a picture,
        // a malformed data: URL.
        {"file://" + dir + "/missing.html", kWhite, "no page at"},
        {"file://" + dir + "/pipe.html", kWhite, "no page at"},
        {"file://" + dir + "/folder.html", kWhite, "no page at"},
        {"file:///dev/zero", kWhite, "no page at"},
        {pngPage, kWhite, "cannot show image/png content"},
        {"data:text/html;base64,@@@@", kWhite, "no page at"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        EngineLog::lines().clear();
        // Each page after a coloured one, so a page that fails to load shows as such.
        View view;
        view.show(blue);
        view.load(c.url);
        view.v->tick();
        EXPECT_EQ(c.colour, view.corner());
        if (c.log.empty())
            EXPECT_TRUE(EngineLog::lines().empty()) << EngineLog::lines().front();
        else
            EXPECT_TRUE(EngineLog::has(c.log));
    }
    EXPECT_EQ(0, server.connections());
    EXPECT_TRUE(spy.opened.empty());

    // A bare name is a file of the working folder.
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    View view;
    view.show("blue.html");
    EXPECT_EQ(QColor(0x20, 0x60, 0xa0), view.corner());
    fs::current_path(old);
}

TEST_F(WkeEngineTest, PicturesComeOnlyFromLocalAddresses)
{
    QByteArray png = red_png();
    testsupport::write_file(dir + "/red.png", png.constData(), static_cast<size_t>(png.size()));
    // The working folder holds a picture that no page beside it names.
    const std::string work = testsupport::scratch_dir("wke_engine_working_folder");
    testsupport::write_file(work + "/elsewhere.png", png.constData(), static_cast<size_t>(png.size()));
    mkfifo((dir + "/pipe.png").c_str(), 0600);
    const std::string img = "<img width=\"60\" height=\"60\" src=\"";
    struct Case {
        std::string src;
        bool shown;
    } cases[] = {
        {"red.png", true}, // beside the page
        {"file://" + dir + "/red.png", true},
        {"data:image/png;base64," + png.toBase64().toStdString(), true},
        {server.url("/red.png"), false},
        {"https://example.invalid/red.png", false},
        // Names resolve against the page, never the working folder; a pipe is not read
        // (it would block the view for ever).
        {"elsewhere.png", false},
        {dir + "/pipe.png", false},
    };
    const fs::path old = fs::current_path();
    fs::current_path(work);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.src.substr(0, 60));
        View view;
        view.show(file("picture.html", "<html><body>" + img + c.src + "\"></body></html>"));
        QImage shown = view.image();
        ASSERT_FALSE(shown.isNull());
        // The picture's middle, inside the page's margin; a missing one is a grey box.
        const QColor middle = shown.pixelColor(30, 30);
        EXPECT_EQ(c.shown ? QColor(255, 0, 0) : QColor(0xe0, 0xe0, 0xe0), middle);
    }
    fs::current_path(old);
    EXPECT_EQ(0, server.connections());
}

// The engine reads at most 4 MiB of a page: a larger one is not read at all (before
// that bound, a 200 MB page took minutes and an 8 GiB one ended the program) and a
// page says what it is. The files here are sparse.
TEST_F(WkeEngineTest, APageTooLargeIsNotReadAndSaysSo)
{
    const std::string blue = write_colour_page(dir, "blue.html", "#2060a0");
    const std::string head = "<html><body bgcolor=\"#00a000\"><!--";
    const std::string tail = "--></body></html>";
    const std::string most = file("most.html", head + std::string((4 << 20) - head.size() - tail.size(), ' ') + tail);
    const std::string over = file("over.html", head + std::string((4 << 20) + 1 - head.size() - tail.size(), ' ') + tail);
    auto sparse = [&](const std::string &name, uint64_t size) {
        const std::string url = file(name, "");
        fs::resize_file(fs::path(dir) / name, size);
        return url;
    };
    struct Case {
        std::string url;
        uint64_t size; // 0: shown
    } cases[] = {
        {most, 0},
        {over, (4 << 20) + 1},
        {sparse("200MB.html", uint64_t(200) << 20), uint64_t(200) << 20},
        {sparse("8GiB.html", uint64_t(8) << 30), uint64_t(8) << 30},
        {"data:text/html;base64," + QByteArray((4 << 20) + 3, 'x').toBase64().toStdString(), (4 << 20) + 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url.substr(0, 80));
        EngineLog::lines().clear();
        View view;
        view.show(blue);
        view.load(c.url);
        view.v->tick();
        if (c.size == 0) {
            EXPECT_EQ(QColor(0, 0xa0, 0), view.corner());
            EXPECT_TRUE(EngineLog::lines().empty());
            continue;
        }
        EXPECT_TRUE(EngineLog::has("page too large to show (" + std::to_string(c.size) + " bytes)"));
        // In place of the page: a white one with a few lines of text.
        const QImage shown = view.image();
        EXPECT_EQ(kWhite, view.corner());
        int dark = 0;
        for (int y = 0; y < shown.height(); y++)
            for (int x = 0; x < shown.width(); x++)
                dark += shown.pixelColor(x, y).lightness() < 100;
        EXPECT_GT(dark, 100);
    }
}

// Each picture is read up to 4 MiB, and unpacked only while the page's pictures take
// at most 64 MiB together; beyond, a picture shows as missing. A redraw neither reads
// nor charges a picture again.
TEST_F(WkeEngineTest, PicturesAreBoundedEachAndTogether)
{
    auto save = [&](const QImage &img, const std::string &name, const QByteArray &padding = QByteArray()) {
        QByteArray bytes;
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
        bytes += padding; // after the picture's end: decoders never look at it
        testsupport::write_file(dir + "/" + name, bytes.constData(), static_cast<size_t>(bytes.size()));
    };
    QImage red(2000, 2000, QImage::Format_RGB32); // 16 MB unpacked
    red.fill(QColor(255, 0, 0));
    for (int i = 0; i < 5; i++)
        save(red, "red" + std::to_string(i) + ".png");
    QImage wide(4200, 4200, QImage::Format_RGB32); // a few KiB packed, 70 MB unpacked
    wide.fill(QColor(255, 0, 0));
    save(wide, "wide.png");
    wide = QImage();
    save(red.copy(0, 0, 16, 16), "padded.png", QByteArray(4 << 20, '\0'));

    const std::string small = "<img width=\"40\" height=\"40\" src=\"";
    auto middle = [](View &v, int i) { return v.image().pixelColor(4 + 40 * i + 20, 24); };
    const QColor grey(0xe0, 0xe0, 0xe0);
    // One picture alone.
    for (const char *name : {"wide.png", "padded.png"}) {
        SCOPED_TRACE(name);
        View view;
        view.show(file("one.html", "<html><body>" + small + name + "\"></body></html>"), 400, 150);
        EXPECT_EQ(grey, middle(view, 0));
    }
    // Five together: the fifth finds no room.
    std::string body;
    for (int i = 0; i < 5; i++)
        body += small + "red" + std::to_string(i) + ".png\">";
    View view;
    view.show(file("five.html", "<html><body>" + body + "</body></html>"), 400, 150);
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(QColor(255, 0, 0), middle(view, i)) << i;
        EXPECT_EQ(grey, middle(view, 4));
        view.v->resize(420, 160);
        view.v->tick();
    }
    // A new page has the room again.
    view.show(file("last.html", "<html><body>" + small + "red4.png\"></body></html>"), 400, 150);
    EXPECT_EQ(QColor(255, 0, 0), middle(view, 0));
}

TEST_F(WkeEngineTest, LinksLoadLocalPagesAndRefuseTheOthers)
{
    const QColor green(0, 0x80, 0), blue(0x20, 0x60, 0xa0);
    write_colour_page(dir, "blue.html", "#2060a0");
    struct Case {
        std::string href;
        QColor after;  // at the far corner after the click
        bool refused;
    } cases[] = {
        {"blue.html", blue, false},
        {"file://" + dir + "/blue.html", blue, false},
        {"data:text/html,%3Cbody%20bgcolor%3D%22%232060a0%22%3E", blue, false},
        // A missing local page is loaded as what it is: nothing.
        {"gone.html", kWhite, false},
        {server.url("/next.html"), green, true},
        {"https://example.invalid/", green, true},
        {"mailto:someone@example.invalid", green, true},
        {"file://fileserver/share/blue.html", green, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.href);
        EngineLog::lines().clear();
        View view;
        view.show(write_colour_page(dir, "green.html", "#008000", c.href));
        ASSERT_EQ(green, view.corner());
        const QImage before = view.image();
        view.rec.updates.clear();
        view.click(kPageLinkX, kPageLinkY);
        // The new pixels come with the periodic update, not with the click.
        EXPECT_TRUE(view.rec.updates.empty());
        view.v->tick();
        EXPECT_EQ(c.after, view.corner());
        EXPECT_EQ(c.refused, EngineLog::has("refused a link that is not local"));
        if (c.refused) {
            EXPECT_EQ(before, view.image());
            EXPECT_TRUE(view.rec.updates.empty());
        } else {
            ASSERT_EQ(1u, view.rec.updates.size());
            const wke_rect_t r = view.rec.updates[0];
            EXPECT_EQ(0, r.x);
            EXPECT_EQ(0, r.y);
            EXPECT_EQ(200, r.w);
            EXPECT_EQ(150, r.h);
        }
    }
    EXPECT_EQ(0, server.connections());
    EXPECT_TRUE(spy.opened.empty());

    // Only a press and a release on the same link is a click.
    View view;
    view.show(write_colour_page(dir, "green.html", "#008000", "blue.html"));
    view.v->mouseEvent(WKE_MSG_LBUTTONDOWN, kPageLinkX, kPageLinkY, WKE_LBUTTON);
    view.v->mouseEvent(WKE_MSG_LBUTTONUP, 150, 120, 0);
    view.v->mouseEvent(WKE_MSG_LBUTTONDOWN, 150, 120, WKE_LBUTTON);
    view.v->mouseEvent(WKE_MSG_LBUTTONUP, kPageLinkX, kPageLinkY, 0);
    view.v->mouseEvent(WKE_MSG_RBUTTONDOWN, kPageLinkX, kPageLinkY, WKE_RBUTTON);
    view.v->mouseEvent(WKE_MSG_RBUTTONUP, kPageLinkX, kPageLinkY, 0);
    view.v->tick();
    EXPECT_EQ(green, view.corner());
}

TEST_F(WkeEngineTest, WheelKeysAndAnchorsScrollALongPage)
{
    std::string body = "<p><a href=\"#end\" style=\"font-size:48px\">LINK LINK</a></p>";
    for (int i = 0; i < 80; i++)
        body += "<p>line " + std::to_string(i) + "</p>";
    body += "<p style=\"background-color:#ff00ff\"><a name=\"end\">END</a></p>";
    for (int i = 0; i < 20; i++)
        body += "<p>after " + std::to_string(i) + "</p>";
    const std::string page = file("long.html", "<html><body>" + body + "</body></html>");
    const QColor magenta(255, 0, 255);
    // The anchor's paragraph is at the top of the view.
    auto atAnchor = [&](View &v) { return v.image().pixelColor(100, 3) == magenta; };

    View view;
    view.show(page);
    const QImage top = view.image();
    EXPECT_FALSE(view.v->mouseWheel(10, 10, 120, 0)); // at the top already
    EXPECT_TRUE(view.v->mouseWheel(10, 10, -120, 0));
    view.v->tick();
    EXPECT_NE(top, view.image());
    EXPECT_TRUE(view.v->keyDown(0x24, 0, false)); // Home
    view.v->tick();
    EXPECT_EQ(top, view.image());
    for (unsigned key : {0x28u, 0x22u, 0x20u, 0x23u}) { // down, page down, space, end
        SCOPED_TRACE(key);
        const QImage before = view.image();
        EXPECT_TRUE(view.v->keyDown(key, 0, false));
        view.v->tick();
        EXPECT_NE(before, view.image());
        view.v->keyDown(0x24, 0, false);
        view.v->tick();
    }
    EXPECT_FALSE(view.v->keyDown('A', 0, false));
    EXPECT_FALSE(view.v->keyPress('a', 0, false));

    // A link within the page, and an address with an anchor, scroll to it.
    view.click(kPageLinkX, kPageLinkY);
    view.v->tick();
    EXPECT_TRUE(atAnchor(view));
    View fresh;
    fresh.show(page + "#end");
    EXPECT_TRUE(atAnchor(fresh));
    EXPECT_TRUE(EngineLog::lines().empty());
}

TEST_F(WkeEngineTest, TheUpdateReportsWhatChanged)
{
    View view;
    view.load(write_colour_page(dir, "blue.html", "#2060a0"));
    int w = -1, h = -1;
    EXPECT_EQ(nullptr, view.v->pixels(&w, &h)); // nothing drawn before a size
    EXPECT_EQ(0, w);
    view.v->tick();
    EXPECT_TRUE(view.rec.updates.empty());
    view.v->resize(120, 80);
    view.v->tick();
    ASSERT_EQ(1u, view.rec.updates.size());
    EXPECT_EQ(120, view.rec.updates[0].w);
    EXPECT_EQ(80, view.rec.updates[0].h);
    EXPECT_NE(nullptr, view.v->pixels(&w, &h));
    EXPECT_EQ(120, w);
    EXPECT_EQ(80, h);
    // Nothing changed: no update.
    view.v->tick();
    view.v->resize(120, 80);
    view.v->tick();
    EXPECT_EQ(1u, view.rec.updates.size());
    // The same page again draws the same pixels: still none.
    view.load(write_colour_page(dir, "blue.html", "#2060a0"));
    view.v->tick();
    EXPECT_EQ(1u, view.rec.updates.size());
    // A page that differs in a small part reports that part only.
    view.load(file("dot.html", "<html><body bgcolor=\"#2060a0\"><img width=\"8\" height=\"8\" src=\"data:image/png;base64," +
                                   red_png().toBase64().toStdString() + "\"></body></html>"));
    view.v->tick();
    ASSERT_EQ(2u, view.rec.updates.size());
    const wke_rect_t r = view.rec.updates[1];
    EXPECT_GT(r.w, 0);
    EXPECT_LE(r.w, 16);
    EXPECT_LE(r.h, 24);
    // A withdrawn handler hears nothing more; a size of nothing has no pixels.
    view.v->setBufHandler(nullptr);
    view.v->resize(0, 0);
    view.v->tick();
    EXPECT_EQ(nullptr, view.v->pixels(&w, &h));
    EXPECT_EQ(2u, view.rec.updates.size());
}

#include "wke_engine_test.moc"
