// Start-up offscreen with a scripted shell: the main window without a base address;
// a local HTTPS server announcing a newer version brings the offer, whose answer
// decides between the updater and the main window. The working directory from the
// executable's path; the display check.
#include "app/main_dlg.h"
#include "app/startup.h"
#include "platform/kit/app.h"
#include "platform/kit/shell.h"
#include "platform/text_convert.h"
#include "services/app_info.h"
#include "support/fixtures.h"
#include "support/modal_driver.h"
#include "support/tls_test_server.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QRect>
#include <QScreen>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>

namespace {

using namespace SOUI;

// A newer version and the advertising link.
const char kUpdateAndAd[] = R"({"errno":"1000","res":{"OlVersion":"469","LoadUrl":"x?ad:1"}})";

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt's application outlives every kit application: made now, the modal driver's
        // timer runs from the start.
        delete new SApplication();
        saved = std::filesystem::current_path();
        set("LOCALAPPDATA", testsupport::scratch_dir("startup_appdata"));
        set("RECOVERY_VOLUMES", ""); // no volumes: the window opens on an empty list
        set("RECOVERY_API_BASE_URL", "");
        old = SetShellServices(&shell);
    }
    void TearDown() override
    {
        SetShellServices(old == QtShellServices() ? nullptr : old);
        for (const auto &[name, value] : env)
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        std::filesystem::current_path(saved);
        g_appInfo = CAppInfo();
    }
    void set(const char *name, const std::string &value)
    {
        if (!env.count(name)) {
            const char *v = std::getenv(name);
            env[name] = v ? std::optional<std::string>(v) : std::nullopt;
        }
        setenv(name, value.c_str(), 1);
    }
    // Runs start-up; a main window that shows is closed at once. It shows inside the
    // screen (the test platform's is smaller than the window).
    int run()
    {
        StartupObserver observer;
        observer.mainWindowShown = [this](CMainDlg &dlg) {
            shown++;
            adShown = dlg.FindChildByName(L"btn_ad")->IsVisible(TRUE) != FALSE;
            EXPECT_TRUE(dlg.IsWindowVisible());
            CRect r;
            EXPECT_TRUE(dlg.GetWindowRect(&r));
            EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(
                QRect(r.left, r.top, r.Width(), r.Height())))
                << r.left << "," << r.top << " " << r.Width() << "x" << r.Height();
            dlg.PostMessage(WM_CLOSE);
        };
        return RunStartup(nullptr, observer);
    }

    ScriptedShell shell;
    IShellServices *old = nullptr;
    std::map<std::string, std::optional<std::string>> env;
    std::filesystem::path saved;
    int shown = 0;
    bool adShown = false;
};

TEST_F(StartupTest, WithoutABaseAddressNoRequestAndTheMainWindow)
{
    ModalDriver driver;
    EXPECT_EQ(0, run());
    EXPECT_EQ(1, shown);
    EXPECT_FALSE(adShown);
    EXPECT_TRUE(driver.opened.empty());
    EXPECT_TRUE(shell.calls.empty());
    EXPECT_EQ(0, g_appInfo.updateAvailable);
}

TEST_F(StartupTest, AnAnnouncedUpdateIsOfferedAndTheAnswerDecides)
{
    TlsTestServer server;
    server.set_reply(kUpdateAndAd);
    set("RECOVERY_API_BASE_URL", server.base_url());
    set("RECOVERY_CA_FILE", test_ca_file());
    struct Case {
        const wchar_t *button;
        int updaterResult; // what ShellExecuteW answers
        bool updaterCalled;
        bool window;
        bool box;
    };
    const Case cases[] = {
        {L"btn_dir_ok", 42, true, false, false},     // started: the process ends with 0
        {L"btn_dir_ok", 2, true, true, true},        // no updater: said so, the wizard opens
        {L"btn_dir_cancel", 42, false, true, false}, // declined
        {L"btn_close", 42, false, true, false},      // closed
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(wide_to_utf8(c.button) + " " + std::to_string(c.updaterResult));
        shown = 0;
        shell.calls.clear();
        shell.shellExecuteResult = c.updaterResult;
        ModalDriver driver;
        driver.then([&](SHostDialog &d) {
            EXPECT_EQ(L"发现新版本，是否立即升级到最新版本?", d.FindChildByName(L"pro_text")->GetWindowText());
            EXPECT_EQ(L"下载更新", d.FindChildByName(L"btn_dir_ok")->GetWindowText());
            EXPECT_EQ(L"更新", d.FindChildByName(L"title_name")->GetWindowText());
            ModalDriver::Press(d, c.button);
        });
        EXPECT_EQ(0, run());
        EXPECT_EQ((std::vector<SStringW>{L"LAYOUT:XML_DOUPDATE"}), driver.opened);
        EXPECT_EQ(c.window ? 1 : 0, shown);
        if (c.window) {
            EXPECT_TRUE(adShown);
        }
        ASSERT_EQ(c.updaterCalled ? 1u : 0u, shell.Count(L"ShellExecute"));
        if (c.updaterCalled) {
            const ScriptedShell::Call &call = shell.calls[0];
            EXPECT_EQ(L"open", call.verb);
            EXPECT_EQ(L"AutoUpdate.exe", call.text);
            EXPECT_EQ(utf8_to_wide("468 " + std::string(g_appInfo.productCode.c_str())), call.caption);
            EXPECT_EQ(L"", call.dir);
            EXPECT_EQ(SW_SHOW, call.show);
            EXPECT_EQ(nullptr, call.owner);
        }
        EXPECT_EQ(c.box ? 1u : 0u, shell.Count(L"MessageBox"));
    }
    EXPECT_EQ(4u, server.requests().size());
}

TEST(StartupPaths, TheWorkingDirectoryIsTbRecBesideTheExecutablesFolder)
{
    const std::wstring deep = L"D:\\" + std::wstring(300, L'x') + L"\\" + std::wstring(40, L'y') + L"\\bin";
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"C:\\Program Files\\Marvik\\bin\\marvik.exe", L"C:\\Program Files\\Marvik\\bin\\..\\TbRec"},
        {L"C:\\marvik.exe", L"C:\\..\\TbRec"},             // the drive's root: TbRec at the root
        {deep + L"\\marvik.exe", deep + L"\\..\\TbRec"}, // beyond 260 units, nothing cut
    };
    for (const auto &[exe, dir] : cases)
        EXPECT_EQ(dir, WorkingDirectoryFor(exe));

    std::string real = std::filesystem::read_symlink("/proc/self/exe").string();
    std::replace(real.begin(), real.end(), '/', '\\');
    EXPECT_EQ(utf8_to_wide(real), ExecutablePath());
}

TEST(StartupPaths, ADisplayIsAServerOrAChosenQtPlatform)
{
    const char *names[] = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};
    std::map<std::string, std::optional<std::string>> saved;
    for (const char *n : names) {
        const char *v = std::getenv(n);
        saved[n] = v ? std::optional<std::string>(v) : std::nullopt;
        unsetenv(n);
    }
    EXPECT_FALSE(HasDisplay());
    setenv("DISPLAY", "", 1);
    EXPECT_FALSE(HasDisplay());
    for (const char *n : names) {
        setenv(n, ":1", 1);
        EXPECT_TRUE(HasDisplay()) << n;
        unsetenv(n);
    }
    for (const auto &[n, v] : saved)
        if (v)
            setenv(n.c_str(), v->c_str(), 1);
    EXPECT_NE(nullptr, std::strstr(kNoDisplayMessage, "xvfb-run"));
}

} // namespace
