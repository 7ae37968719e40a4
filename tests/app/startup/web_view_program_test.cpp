// The web view in the running program: this test program is laid out as the program
// is, in bin/ beside a copy of the build's TbRec (with and without its wke.dll), and
// started from there on a virtual X screen. Its start-up must take the engine from
// TbRec only (a complete stand-in engine on the library search path is a decoy),
// register "wkeWebkit" exactly when the engine is there, and a control in the main
// window must show local pages and follow only local links.
#include "app/controls/wke_loader.h"
#include "app/controls/wke_webkit.h"
#include "app/main_dlg.h"
#include "app/startup.h"
#include "platform/kit/app.h"
#include "support/fixtures.h"
#include "support/kit_input.h"
#include "support/local_pages.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QUrl>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;
using namespace SOUI;

namespace {

const char kTreeVar[] = "RECOVERY_TEST_PROGRAM_TREE";
const char kEngineVar[] = "RECOVERY_TEST_PROGRAM_ENGINE";

std::string quoted(const std::string &s)
{
    return "'" + s + "'";
}

// Runs a command; its output (both streams) and its exit status.
int run(const std::string &command, std::string *out)
{
    FILE *f = popen((command + " 2>&1").c_str(), "r");
    if (f == nullptr)
        return -1;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        out->append(buf, n);
    const int status = pclose(f);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Records every address handed to the desktop.
class UrlSpy : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void open(const QUrl &url) { opened.push_back(url.toString().toStdString()); }
    std::vector<std::string> opened;
};

std::vector<std::string> g_engineLog;

void record_engine_log(QtMsgType, const QMessageLogContext &ctx, const QString &msg)
{
    if (ctx.category && std::string(ctx.category) == "wke")
        g_engineLog.push_back(msg.toStdString());
}

QColor corner(SWindow *web)
{
    const QImage img = web->GetWidget()->grab().toImage();
    CRect client = web->GetClientRect();
    CRect window = web->GetWindowRect();
    return img.pixelColor(client.right - window.left - 3, client.bottom - window.top - 3);
}

// In the started program: the control shows the page, a local link changes it, a
// remote one changes nothing and reaches nobody.
void check_pages(CMainDlg &dlg, const fs::path &pages)
{
    const std::string green = testsupport::write_colour_page(pages, "green.html", "#008000", "blue.html");
    testsupport::write_colour_page(pages, "blue.html", "#2060a0");
    const std::string remote =
        testsupport::write_colour_page(pages, "remote.html", "#c0c000", "https://example.invalid/next.html");
    const std::wstring xml = L"<x><wkeWebkit name=\"web\" pos=\"10,10,310,210\" url=\"" +
                             QString::fromStdString(green).toStdWString() + L"\"/></x>";
    ASSERT_TRUE(dlg.GetRoot()->CreateChildren(xml.c_str()));
    SWindow *web = dlg.GetRoot()->FindChildByName(L"web");
    ASSERT_NE(nullptr, web);
    kit_input::pump_until([&] { return corner(web) == QColor(0, 0x80, 0); });
    CRect client = web->GetClientRect();
    const CPoint link(client.left + testsupport::kPageLinkX, client.top + testsupport::kPageLinkY);
    kit_input::click(web, link);
    kit_input::pump_until([&] { return corner(web) == QColor(0x20, 0x60, 0xa0); });

    web->SetAttribute(L"url", QString::fromStdString(remote).toStdWString(), FALSE);
    kit_input::pump_until([&] { return corner(web) == QColor(0xc0, 0xc0, 0); });
    const QImage before = web->GetWidget()->grab().toImage();
    kit_input::click(web, link);
    kit_input::pump_until([] {
        for (const std::string &l : g_engineLog)
            if (l.find("refused a link that is not local") != std::string::npos)
                return true;
        return false;
    });
    // Several of the view's periodic updates later, the same picture.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(before, web->GetWidget()->grab().toImage());
}

} // namespace

TEST(WebViewProgram, TakesTheEngineFromTbRecOnlyAndShowsLocalPages)
{
    for (bool withEngine : {true, false}) {
        SCOPED_TRACE(withEngine ? "with wke.dll" : "without wke.dll");
        const fs::path tree = testsupport::scratch_dir(withEngine ? "program_with_engine" : "program_without_engine");
        fs::create_directories(tree / "bin");
        fs::create_directories(tree / "decoy");
        fs::create_directories(tree / "pages");
        fs::copy(DIST_TBREC, tree / "TbRec", fs::copy_options::recursive);
        ASSERT_TRUE(fs::exists(tree / "TbRec" / "wke.dll"));
        if (!withEngine)
            fs::remove(tree / "TbRec" / "wke.dll");
        fs::copy_file(FAKE_WKE_FOUR, tree / "decoy" / "wke.dll");
        // The program is this test program, linked in (copied where links can't be made).
        const fs::path self = fs::read_symlink("/proc/self/exe");
        const fs::path program = tree / "bin" / self.filename();
        std::error_code ec;
        fs::create_hard_link(self, program, ec);
        if (ec)
            fs::copy_file(self, program);

        std::string out;
        const int status = run("xvfb-run -a -s '-screen 0 1024x768x24' env QT_QPA_PLATFORM=xcb LD_LIBRARY_PATH=" +
                                   quoted((tree / "decoy").string()) + " " + kTreeVar + "=" + quoted(tree.string()) +
                                   " " + kEngineVar + "=" + (withEngine ? "1" : "0") + " " + quoted(program.string()) +
                                   " --gtest_filter=WebViewProgramRun.*",
                               &out);
        EXPECT_EQ(0, status) << out;
        EXPECT_NE(std::string::npos, out.find("[  PASSED  ] 1 test.")) << out;
        EXPECT_EQ(std::string::npos, out.find("SKIPPED")) << out;
    }
}

// The started program's side: only run from a laid-out tree by the test above.
TEST(WebViewProgramRun, StartUp)
{
    const char *treeVar = std::getenv(kTreeVar);
    if (treeVar == nullptr)
        GTEST_SKIP() << "started by WebViewProgram.* from a laid-out program tree";
    const fs::path tree = treeVar;
    const bool withEngine = std::string(std::getenv(kEngineVar)) == "1";
    setenv("LOCALAPPDATA", testsupport::scratch_dir(withEngine ? "program_appdata_1" : "program_appdata_0").c_str(), 1);
    setenv("RECOVERY_VOLUMES", "", 1);
    setenv("RECOVERY_API_BASE_URL", "", 1);
    qInstallMessageHandler(&record_engine_log);
    UrlSpy spy;
    int shown = 0;
    StartupObserver observer;
    observer.mainWindowShown = [&](CMainDlg &dlg) {
        shown++;
        for (const char *s : {"http", "https", "file", "mailto"})
            QDesktopServices::setUrlHandler(s, &spy, "open");
        EXPECT_EQ("xcb", QGuiApplication::platformName().toStdString());
        EXPECT_EQ(fs::canonical(tree / "TbRec"), fs::current_path());
        EXPECT_EQ(withEngine, SApplication::getSingletonPtr()->HasFactory(SObjectInfo(L"wkeWebkit", Window)));
        // The decoy on the search path is never loaded.
        void *decoy = dlopen((tree / "decoy" / "wke.dll").c_str(), RTLD_NOW | RTLD_NOLOAD);
        EXPECT_EQ(nullptr, decoy);
        if (decoy)
            dlclose(decoy);
        ASSERT_NE(nullptr, g_pWkeLoader);
        if (withEngine) {
            Dl_info where{};
            ASSERT_NE(0, dladdr(reinterpret_cast<void *>(g_pWkeLoader->m_funWkeCreateWebView), &where));
            EXPECT_EQ(fs::canonical(tree / "TbRec" / "wke.dll"), fs::canonical(where.dli_fname));
            check_pages(dlg, tree / "pages");
        } else {
            EXPECT_EQ(nullptr, g_pWkeLoader->m_hModWke);
            EXPECT_FALSE(dlg.GetRoot()->CreateChildren(L"<x><wkeWebkit name=\"web\" pos=\"0,0,10,10\"/></x>") &&
                         dlg.GetRoot()->FindChildByName(L"web") != nullptr);
        }
        for (const char *s : {"http", "https", "file", "mailto"})
            QDesktopServices::unsetUrlHandler(s);
        dlg.PostMessage(WM_CLOSE);
    };
    EXPECT_EQ(0, RunStartup(nullptr, observer));
    EXPECT_EQ(1, shown);
    EXPECT_TRUE(spy.opened.empty());
    qInstallMessageHandler(nullptr);
}

#include "web_view_program_test.moc"
