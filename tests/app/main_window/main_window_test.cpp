// The main window: built from the program's own layouts with every named element
// found, its window buttons, links, menu and close confirmation.
#include "main_window_fixture.h"

#include "app/dlg_do_export.h"
#include "app/dlg_do_update.h"
#include "app/dlg_get_ready_rec.h"
#include "app/dlg_show_wx.h"
#include "app/named_ids.h"
#include "app/scan_workers.h"
#include "file_recovery/carve/scan_params.h"
#include "platform/kit/menu.h"
#include "platform/text_convert.h"
#include "services/app_info.h"
#include "support/fixtures.h"
#include "support/mem_disk.h"
#include "support/scan_state.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace mainwnd {
namespace {

// The named ids: 43 rows, unique names and ids; every name but the range's opener
// is an element of the main window or of a dialog, known by its row's id (the
// dialogs' explicit IDOK/IDCANCEL/IDCLOSE aside); building them all logs no miss.
TEST_F(MainWindowTest, EveryLayoutBuildsWithItsNamedElementsAndNoLookupMiss)
{
    ASSERT_EQ(43, NAMED_ID_COUNT);
    std::set<std::wstring> names;
    std::set<int> ids;
    for (const auto &row : namedXmlID) {
        names.insert(row.strName);
        ids.insert(row.value);
    }
    EXPECT_EQ(43u, names.size());
    EXPECT_EQ(43u, ids.size());
    EXPECT_EQ(1, main_app()->GetIDByName(L"btn_dir_ok"));
    for (const wchar_t *tag : {L"filelist", L"pathbar"}) {
        SWindow *w = main_app()->CreateWindowByName(tag);
        EXPECT_NE(nullptr, w) << utf8(tag);
        delete w;
    }
    ISkinObj *skin = main_app()->CreateSkinByName(L"sysiconlist");
    EXPECT_NE(nullptr, skin);
    delete skin;

    open("");
    CDoUpdateDlg prompt(L"", L"", L"", L"", L"", L"", L"");
    CGetReadyRec ready(L"", L"");
    CDoExportDlg exporting(0, L"");
    CShowWxDlg wx;
    std::vector<SHostWnd *> windows = {dlg.get(), dlg->m_pPreviewDlg.get(), &prompt, &ready, &exporting, &wx};
    for (size_t i = 2; i < windows.size(); i++)
        ASSERT_NE(nullptr, windows[i]->Create(nullptr)) << i;
    for (const auto &row : namedXmlID) {
        if (std::wcscmp(row.strName, L"_name_start") == 0)
            continue;
        SWindow *found = nullptr;
        for (SHostWnd *w : windows)
            if ((found = w->FindChildByName(row.strName)) != nullptr)
                break;
        ASSERT_NE(nullptr, found) << utf8(row.strName);
        if (found->GetID() != IDOK && found->GetID() != IDCANCEL && found->GetID() != IDCLOSE) {
            EXPECT_EQ(row.value, found->GetID()) << utf8(row.strName);
        }
    }
    for (const SStringW &line : kitLog)
        ADD_FAILURE() << utf8(line);
    EXPECT_EQ(0, tab()->GetCurSel());
    EXPECT_FALSE(find(L"btn_restore")->IsVisible(TRUE));
    EXPECT_FALSE(find(L"btn_scan_preview")->IsVisible(FALSE));
    EXPECT_FALSE(dlg->m_pPreviewDlg->IsWindowVisible());
    EXPECT_EQ(dlg->m_pPreviewDlg.get(), dlg->m_scanHandler.m_pPreviewDlg);
    EXPECT_EQ(g_appInfo.displayVersion, find(L"stc_version")->GetWindowText());
    EXPECT_EQ(g_appInfo.editionName, find(L"win_title")->GetWindowText());
}

TEST_F(MainWindowTest, MaximisingSwapsMaximiseForRestoreAndBack)
{
    open("");
    SWindow *max = find(L"btn_max");
    SWindow *restore = find(L"btn_restore");
    press(max);
    pump_until([&] { return restore->IsVisible(TRUE); }, 5000);
    EXPECT_FALSE(max->IsVisible(TRUE));
    press(restore);
    pump_until([&] { return max->IsVisible(TRUE); }, 5000);
    EXPECT_FALSE(restore->IsVisible(TRUE));
    // The message itself, as the system sends it.
    dlg->SendMessage(WM_SIZE, SIZE_MAXIMIZED, 0);
    EXPECT_TRUE(restore->IsVisible(TRUE));
    EXPECT_FALSE(max->IsVisible(TRUE));
    dlg->SendMessage(WM_SIZE, SIZE_RESTORED, 0);
    EXPECT_FALSE(restore->IsVisible(TRUE));
    EXPECT_TRUE(max->IsVisible(TRUE));
}

TEST_F(MainWindowTest, CloseBeforeAScanIsAtOnceAfterAStartItAsks)
{
    open("");
    ModalDriver driver;
    press(find(L"btn_close"));
    EXPECT_FALSE(dlg->IsWindow());
    EXPECT_TRUE(driver.opened.empty());

    open("");
    dlg->m_scanHandler.m_scanStarted = 1;
    driver.press(L"btn_dir_cancel").press(L"btn_close");
    press(find(L"btn_close"));
    EXPECT_TRUE(dlg->IsWindow());
    dlg->SendMessage(WM_CLOSE, 0, 0); // the system's close goes the same way
    EXPECT_TRUE(dlg->IsWindow());
    ASSERT_EQ(2u, driver.opened.size());
    EXPECT_EQ(L"LAYOUT:XML_DOUPDATE", driver.opened[0]);

    driver.then([](SHostDialog &d) {
        EXPECT_EQ(L"当前正在恢复丢失的数据！", d.FindChildByName(L"flush_str1")->GetWindowText());
        EXPECT_EQ(L"确定退出软件吗？", d.FindChildByName(L"flush_str2")->GetWindowText());
        EXPECT_EQ(L"提示", d.FindChildByName(L"title_name")->GetWindowText());
        ModalDriver::Press(d, L"btn_dir_ok");
    });
    press(find(L"btn_close"));
    EXPECT_FALSE(dlg->IsWindow());
}

// Closing the window while the scan's threads run (the carving pass held at a gate):
// after the prompt the window goes at once; the threads, which keep looking for it,
// send it nothing more, and the window object waits for them before anything they use
// goes.
TEST_F(MainWindowTest, ClosingDuringAScanWaitsForItsThreads)
{
    auto volume = std::make_shared<GatedVolume>(testsupport::fixture_image_file("freespace-fat32"),
                                                std::vector<uint64_t>{32ull << 20});
    RegisteredVolume registered(volume, "\\\\.\\G:");
    open("");
    ASSERT_EQ(1, disks()->GetItemCount());
    click_row(disks(), 0);
    press(find(L"btn_disk_next"));
    press(find(L"btn_mode_next"));
    pump_until([&] { return volume->held(); });
    ModalDriver driver;
    driver.press(L"btn_dir_ok");
    press(find(L"btn_close"));
    EXPECT_FALSE(dlg->IsWindow());
    EXPECT_TRUE(dlg->m_scanHandler.ThreadsAlive());
    // The ticker looks for the window again meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    volume->open_all();
    dlg.reset();
    EXPECT_EQ(0, g_bEntryCollectorBusy.load());
    EXPECT_EQ(0, g_bFoundCollectorBusy.load());
    EXPECT_EQ(RUN_CONTROL_STOP, run_control_get(&scan_params));
    // What the process would leave at its end goes now: the next test scans afresh.
    testsupport::fresh_scan_state(nullptr);
}

struct Address {
    const char *value;
    bool opened;
};

// Links and menu items open their configured address; an empty one or one that is
// not a web page does nothing.
TEST_F(MainWindowTest, LinksAndMenuOpenTheConfiguredAddresses)
{
    g_appInfo.showAd = 1;
    open("");
    g_appInfo.showAd = 0;
    struct Case {
        const wchar_t *link; // or null: menu item `item`
        int item;
        const char *setting;
        int show;
    };
    const Case cases[] = {
        {L"btn_website", 0, "RECOVERY_WEBSITE_URL", SW_SHOWNORMAL},
        {L"btn_kfqq", 0, "RECOVERY_SUPPORT_URL", SW_SHOW},
        {L"btn_ad", 0, "RECOVERY_AD_URL", SW_SHOWNORMAL},
        {nullptr, 1, "RECOVERY_TUTORIAL_URL", SW_SHOWNORMAL},
        {nullptr, 2, "RECOVERY_SUPPORT_URL", SW_SHOW},
    };
    const Address addresses[] = {
        {"https://example.test/page", true},
        {"HTTP://example.test/", true},
        {"", false},
        {"file:///etc/passwd", false},
        {"/usr/bin/xterm", false},
    };
    for (const Case &c : cases) {
        for (const Address &a : addresses) {
            SCOPED_TRACE(std::string(c.setting) + " = " + a.value);
            setenv(c.setting, a.value, 1);
            shell.calls.clear();
            if (c.link != nullptr) {
                press(find(c.link));
            } else {
                // The menu at the cursor; the item is chosen as a click would, once the
                // menu shows (a loaded machine may take longer than any fixed delay).
                QTimer chooser;
                QObject::connect(&chooser, &QTimer::timeout, [&] {
                    SMenu *menu = SMenu::GetShown();
                    if (menu == nullptr)
                        return;
                    chooser.stop();
                    EXPECT_EQ(2u, menu->Items().size());
                    if (menu->Items().size() == 2) {
                        EXPECT_EQ(L"使用教程", menu->Items()[0].text);
                        EXPECT_EQ(L"在线客服", menu->Items()[1].text);
                    }
                    menu->ChooseShownItem(static_cast<UINT_PTR>(c.item));
                });
                chooser.start(5);
                press(find(L"btn_menu"));
                kit_input::settle();
            }
            unsetenv(c.setting);
            if (!a.opened) {
                EXPECT_EQ(0u, shell.Count(L"ShellExecute"));
                continue;
            }
            ASSERT_EQ(1u, shell.Count(L"ShellExecute"));
            const auto &call = shell.calls.back();
            EXPECT_EQ(L"open", call.verb);
            EXPECT_EQ(utf8_to_wide(a.value), call.text);
            EXPECT_EQ(c.show, call.show);
        }
    }
    EXPECT_TRUE(dlg->IsWindow());
}

TEST_F(MainWindowTest, TheAdvertisingLinkShowsOnlyWhenTheReplyAsks)
{
    for (int showAd : {0, 1}) {
        g_appInfo.showAd = showAd;
        open("");
        EXPECT_EQ(showAd == 1, find(L"btn_ad")->IsVisible(TRUE) != FALSE);
    }
    g_appInfo.showAd = 0;
}

// In a process whose screen is RECOVERY_TEST_SCREEN ("800x600"): the preview window
// keeps its size, lies inside the screen's work area, and Escape closes it.
void expect_preview_inside_this_screen(CMainDlg &dlg, const char *screen)
{
    int w = 0, h = 0;
    ASSERT_EQ(2, std::sscanf(screen, "%dx%d", &w, &h));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_EQ(QSize(w, h), area.size()); // the screen the parent asked for
    CFormatMsgDlg &preview = *dlg.m_pPreviewDlg;
    CRect r;
    ASSERT_TRUE(preview.GetWindowRect(&r));
    EXPECT_EQ(460, r.Width());
    EXPECT_EQ(330, r.Height());
    EXPECT_TRUE(area.contains(QRect(r.left, r.top, r.Width(), r.Height()))) << r.left << "," << r.top;
    preview.ShowWindow(SW_SHOWDEFAULT);
    kit_input::settle();
    QWidget *focus = preview.GetWidget()->focusWidget();
    kit_input::key(focus != nullptr ? focus : preview.GetWidget(), Qt::Key_Escape);
    EXPECT_FALSE(preview.IsWindowVisible());
}

// Runs one test of this program again, once for each screen, each in a process of its
// own (the platform's screen is fixed when the application starts) whose screen is
// that size and whose RECOVERY_TEST_SCREEN names it; started with posix_spawn: the
// thread sanitizer can't follow a fork of a process that has threads.
void run_on_screens(const char *test, std::initializer_list<std::pair<int, int>> screens)
{
    const std::string dir = testsupport::scratch_dir("screens");
    for (const auto &[w, h] : screens) {
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        const std::string config = dir + "/screen-" + size + ".json";
        const std::string json = "{\"screens\":[{\"name\":\"s\",\"x\":0,\"y\":0,\"width\":" + std::to_string(w) +
                                 ",\"height\":" + std::to_string(h) + ",\"logicalDpi\":96,\"dpr\":1}]}";
        ASSERT_TRUE(testsupport::write_file(config, json.data(), json.size()));
        std::vector<std::string> env;
        for (char **e = environ; *e != nullptr; e++)
            if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0)
                env.emplace_back(*e);
        env.push_back("QT_QPA_PLATFORM=offscreen:configfile=" + config);
        env.push_back("RECOVERY_TEST_SCREEN=" + size);
        std::vector<char *> envp;
        for (std::string &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string exe = "/proc/self/exe";
        std::string filter = std::string("--gtest_filter=") + test;
        char *argv[] = {exe.data(), filter.data(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(0, posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()));
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << size << " status " << status;
    }
}

// The preview window on screens of 800 x 600 and 1280 x 800.
TEST_F(MainWindowTest, PreviewWindowLiesInsideTheScreenAndEscapeClosesIt)
{
    if (const char *screen = std::getenv("RECOVERY_TEST_SCREEN")) {
        open("");
        expect_preview_inside_this_screen(*dlg, screen);
        return;
    }
    run_on_screens("MainWindowTest.PreviewWindowLiesInsideTheScreenAndEscapeClosesIt", {{800, 600}, {1280, 800}});
}

// An element's place on the screen.
QRect on_screen(CMainDlg &dlg, SWindow *w)
{
    CRect window, r = w->GetWindowRect();
    dlg.GetWindowRect(&window);
    return QRect(window.left + r.left, window.top + r.top, r.Width(), r.Height());
}

// The main window as start-up places it, on screens smaller than it (800 x 600, and
// 1024 x 768, which is narrower) and larger (1280 x 800): on a larger one centred at
// its own size; on a smaller one as large as the screen allows, so that its caption
// with the window buttons and the scan page's "恢复" button lie inside the screen. With
// RECOVERY_SCREENS_DIR set, a picture of the screen (scripts/wizard-screenshot.sh runs
// this on a virtual screen of 800 x 600).
TEST_F(MainWindowTest, MainWindowLiesInsideTheScreen)
{
    const char *screen = std::getenv("RECOVERY_TEST_SCREEN");
    if (screen == nullptr) {
        run_on_screens("MainWindowTest.MainWindowLiesInsideTheScreen", {{800, 600}, {1024, 768}, {1280, 800}});
        return;
    }
    int w = 0, h = 0;
    ASSERT_EQ(2, std::sscanf(screen, "%dx%d", &w, &h));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_EQ(QSize(w, h), area.size());
    open("");
    dlg->PlaceOnScreen();
    kit_input::settle();
    CRect r;
    ASSERT_TRUE(dlg->GetWindowRect(&r));
    EXPECT_EQ(std::min(1056, w), r.Width());
    EXPECT_EQ(std::min(726, h), r.Height());
    EXPECT_TRUE(area.contains(QRect(r.left, r.top, r.Width(), r.Height()))) << r.left << "," << r.top;
    if (w >= 1056 && h >= 726) {
        EXPECT_EQ(area.left() + (w - 1056) / 2, r.left);
        EXPECT_EQ(area.top() + (h - 726) / 2, r.top);
    }
    tab()->SetCurSel(2);
    pump_until([&] { return find(L"btn_scan_rec")->IsVisible(TRUE) != FALSE; });
    kit_input::settle();
    for (const wchar_t *name : {L"win_title", L"btn_menu", L"btn_min", L"btn_max", L"btn_close", L"btn_scan_rec"})
        EXPECT_TRUE(area.contains(on_screen(*dlg, find(name)))) << utf8(name);
    if (std::getenv("RECOVERY_SCREENS_DIR") != nullptr)
        save_snap(QGuiApplication::primaryScreen()->grabWindow(0), (std::string("12-main-window-") + screen).c_str());
}

} // namespace
} // namespace mainwnd
