// The four dialogs from their real layouts, run modally and answered by mouse through
// the modal-dialog driver: the prompt, the destination folder, the export progress and
// the customer-service dialog.
#include "scan_page_fixture.h"

#include "app/dlg_do_export.h"
#include "app/dlg_do_update.h"
#include "app/dlg_get_ready_rec.h"
#include "app/dlg_show_wx.h"
#include "app/export_worker.h"
#include "app/named_ids.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cerrno>
#include <cwchar>

#include <deque>
#include <thread>

namespace scanpage {
namespace {

using DialogTest = ScanPageTest;

std::string text_of(SHostDialog &d, const wchar_t *name)
{
    SWindow *w = d.FindChildByName(name);
    return w != nullptr ? utf8(w->GetWindowText()) : "<none>";
}

bool shown(SHostDialog &d, const wchar_t *name)
{
    SWindow *w = d.FindChildByName(name);
    return w != nullptr && w->IsVisible(TRUE);
}

// The named ids are handed over as sorted: they are, by code unit, and the layouts'
// names resolve through them (an explicit IDOK/IDCANCEL/IDCLOSE wins).
TEST_F(DialogTest, NamedIdsAreSortedAndNameTheLayoutsElements)
{
    for (int i = 1; i < NAMED_ID_COUNT; i++)
        EXPECT_LT(std::wcscmp(namedXmlID[i - 1].strName, namedXmlID[i].strName), 0) << i;
    EXPECT_EQ(1, page_app()->GetIDByName(L"btn_dir_ok"));
    EXPECT_EQ(65549, page_app()->GetIDByName(L"page_scan"));
    EXPECT_EQ(65536, page_app()->GetIDByName(L"win_title"));
    CGetReadyRec dlg(L"", L"");
    ModalDriver driver;
    driver.then([](SHostDialog &d) {
        EXPECT_EQ(65560, d.FindChildByName(L"btn_dir_cancel")->GetID());
        EXPECT_EQ(65558, d.FindChildByName(L"dir_edit")->GetID());
        EXPECT_EQ(IDCLOSE, d.FindChildByName(L"btn_close")->GetID());
        ModalDriver::Press(d, L"btn_close");
    });
    EXPECT_EQ(IDCLOSE, dlg.DoModal());
}

// The prompt places its seven texts (an empty one leaves its element empty), its window
// is titled as its caption reads, and it ends with the id of the button pressed: OK 1,
// cancel 2, close 8.
TEST_F(DialogTest, PromptShowsItsTextsAndEndsByItsButtons)
{
    for (const auto &[button, result] : {std::pair<const wchar_t *, int>{L"btn_dir_ok", 1}, {L"btn_dir_cancel", 2},
                                         {L"btn_close", 8}}) {
        CDoUpdateDlg dlg(L"", L"将停止和释放当前扫描丢失的数据！", L"确定离开吗？", L"", L"确定", L"取消", L"提示");
        ModalDriver driver;
        driver.then([&, button = button](SHostDialog &d) {
            EXPECT_EQ("提示", text_of(d, L"title_name"));
            EXPECT_EQ("提示", utf8(d.GetWindowText()));
            EXPECT_EQ("", text_of(d, L"pro_text"));
            EXPECT_EQ("将停止和释放当前扫描丢失的数据！", text_of(d, L"flush_str1"));
            EXPECT_EQ("确定离开吗？", text_of(d, L"flush_str2"));
            EXPECT_EQ("", text_of(d, L"flush_str3"));
            EXPECT_EQ("确定", text_of(d, L"btn_dir_ok"));
            EXPECT_EQ("取消", text_of(d, L"btn_dir_cancel"));
            EXPECT_TRUE(ModalDriver::Press(d, button));
        });
        EXPECT_EQ(result, dlg.DoModal()) << utf8(button);
        EXPECT_EQ(0u, driver.pending());
    }
    // The update offer's texts as they stand.
    CDoUpdateDlg offer(L"发现新版本，是否立即升级到最新版本?", L"1、修复预览偶尔导致程序崩溃的问题；",
                       L"2、增加深度扫描恢复的文件类型；", L"3、修复其他累积的bug。", L"下载更新", L"取消", L"更新");
    ModalDriver driver;
    driver.then([](SHostDialog &d) {
        EXPECT_EQ("发现新版本，是否立即升级到最新版本?", text_of(d, L"pro_text"));
        EXPECT_EQ("3、修复其他累积的bug。", text_of(d, L"flush_str3"));
        EXPECT_EQ("下载更新", text_of(d, L"btn_dir_ok"));
        EXPECT_EQ("更新", text_of(d, L"title_name"));
        EXPECT_EQ("更新", utf8(d.GetWindowText()));
        ModalDriver::Press(d, L"btn_dir_ok");
    });
    EXPECT_EQ(1, offer.DoModal());
}

// The customer-service dialog ends with the command it gets: close 8, OK 1, cancel 2.
TEST_F(DialogTest, ServiceDialogEndsWithItsCommand)
{
    for (int id : {IDCLOSE, IDOK, IDCANCEL}) {
        CShowWxDlg dlg;
        ModalDriver driver;
        driver.then([id](SHostDialog &d) {
            if (id == IDCLOSE) {
                EXPECT_TRUE(ModalDriver::Press(d, L"btn_close"));
                return;
            }
            EventCmd cmd(d.GetRoot());
            cmd.idFrom = id;
            d.OnFireEvent(cmd);
        });
        EXPECT_EQ(id, dlg.DoModal());
    }
}

struct DestinationTest : DialogTest {
    std::vector<std::pair<std::string, std::string>> asked; // (volume, folder)
    std::deque<int> answers;
    void prepare(CGetReadyRec &dlg)
    {
        dlg.m_sharesDevice = [this](const char *volume, const char *folder) {
            asked.emplace_back(volume, folder);
            int a = answers.front();
            answers.pop_front();
            return a;
        };
    }
    static void type(SHostDialog &d, const wchar_t *text) { d.FindChildByName(L"dir_edit")->SetWindowText(text); }
};

// A folder that shares the volume's device (1) or that can't be told apart from it (-1)
// is refused with the "错误" box and the dialog stays; one that doesn't (0) ends it with
// 1 and the folder. Nothing is compared by letter or text.
TEST_F(DestinationTest, RefusesFoldersOnTheVolumeAndStaysOpen)
{
    CGetReadyRec dlg(L"/data/earlier", L"\\\\.\\G:");
    prepare(dlg);
    answers = {1, -1, 0};
    HWND self = nullptr;
    ModalDriver driver;
    driver.then([&](SHostDialog &d) {
        self = d.GetHwnd();
        EXPECT_EQ("/data/earlier", text_of(d, L"dir_edit"));
        type(d, L"/media/G/导出");
        for (int i = 0; i < 2; i++) {
            ModalDriver::Press(d, L"btn_dir_ok");
            EXPECT_FALSE(d.IsEnding());
            EXPECT_TRUE(d.IsWindowVisible());
        }
        type(d, L"/media/H/导出");
        ModalDriver::Press(d, L"btn_dir_ok");
    });
    EXPECT_EQ(1, dlg.DoModal());
    EXPECT_EQ(L"/media/H/导出", dlg.GetFolder());
    ASSERT_EQ(2u, shell.calls.size());
    for (const auto &c : shell.calls) {
        EXPECT_EQ(L"您选择的导出目录是需要恢复的分区，\n为了避免造成数据覆盖，\n请选择其它分区目录!", c.text);
        EXPECT_EQ(L"错误", c.caption);
        EXPECT_EQ(MB_OK, c.type);
        EXPECT_EQ(self, c.owner);
    }
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"\\\\.\\G:", "/media/G/导出"},
                                                                  {"\\\\.\\G:", "/media/G/导出"},
                                                                  {"\\\\.\\G:", "/media/H/导出"}}),
              asked);
}

// A typed folder that does not start at the root (relative, or naming a drive letter,
// which names no folder here) is refused with a box that says what is wanted; the
// dialog stays and the device is not asked. A folder from the root then ends it with 1.
TEST_F(DestinationTest, RefusesRelativeFoldersAndDriveLetters)
{
    CGetReadyRec dlg(L"", L"\\\\.\\G:");
    prepare(dlg);
    answers = {0};
    ModalDriver driver;
    driver.then([&](SHostDialog &d) {
        for (const wchar_t *folder : {L"C:\\restore", L"C:/restore", L"D:", L"restore", L"..\\x", L"./x"}) {
            type(d, folder);
            ModalDriver::Press(d, L"btn_dir_ok");
            EXPECT_FALSE(d.IsEnding()) << utf8(folder);
        }
        type(d, L"\\srv\\导出");
        ModalDriver::Press(d, L"btn_dir_ok");
    });
    EXPECT_EQ(1, dlg.DoModal());
    EXPECT_EQ(L"\\srv\\导出", dlg.GetFolder());
    ASSERT_EQ(6u, shell.calls.size());
    for (const auto &c : shell.calls) {
        EXPECT_NE(std::wstring::npos, c.text.find(L"不能是相对路径或盘符")) << utf8(c.text);
        EXPECT_EQ(L"错误", c.caption);
        EXPECT_EQ(MB_OK, c.type);
    }
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"\\\\.\\G:", "\\srv\\导出"}}), asked);
}

// An empty field at OK: the "选择的目录为空" box, then 2. Close and cancel buttons: 8.
TEST_F(DestinationTest, EmptyFieldAndTheOtherWaysOut)
{
    struct Case {
        const wchar_t *button;
        int result;
        size_t boxes;
    } cases[] = {{L"btn_dir_ok", 2, 1}, {L"btn_close", 8, 0}, {L"btn_dir_cancel", 8, 0}};
    for (const Case &c : cases) {
        shell.calls.clear();
        CGetReadyRec dlg(L"", L"\\\\.\\G:");
        prepare(dlg);
        ModalDriver driver;
        driver.press(c.button);
        EXPECT_EQ(c.result, dlg.DoModal()) << utf8(c.button);
        ASSERT_EQ(c.boxes, shell.calls.size());
        if (c.boxes) {
            EXPECT_EQ(L"选择的目录为空", shell.calls[0].text);
            EXPECT_EQ(L"警告", shell.calls[0].caption);
        }
        EXPECT_TRUE(asked.empty());
    }
}

// The folder browser: its title and flags; a cancel keeps the field; a chosen folder is
// taken whole, also beyond 260 units.
TEST_F(DestinationTest, BrowserFillsTheFieldWithTheWholePath)
{
    std::wstring deep = L"/mnt/backup";
    while (deep.size() < 300)
        deep += L"/很长的目录名称";
    CGetReadyRec dlg(L"/data/earlier", L"\\\\.\\G:");
    prepare(dlg);
    answers = {0};
    shell.folderAnswers = {L"", deep};
    ModalDriver driver;
    driver.then([&](SHostDialog &d) {
        ModalDriver::Press(d, L"btn_dir_choice");
        EXPECT_EQ("/data/earlier", text_of(d, L"dir_edit"));
        ModalDriver::Press(d, L"btn_dir_choice");
        EXPECT_EQ(utf8(deep), text_of(d, L"dir_edit"));
        ModalDriver::Press(d, L"btn_dir_ok");
    });
    EXPECT_EQ(1, dlg.DoModal());
    EXPECT_EQ(deep, dlg.GetFolder());
    ASSERT_EQ(2u, shell.calls.size());
    for (const auto &c : shell.calls) {
        EXPECT_EQ(L"BrowseForFolder", c.what);
        EXPECT_EQ(L"选择文件夹", c.caption);
        EXPECT_EQ(0x351u, c.type);
    }
}

// A clock that lets the export worker start and then holds it until the export is
// stopped: the worker is still running whenever the test looks.
struct HeldClock : Clock {
    int64_t NowSeconds() override
    {
        while (g_bExportRunning.load() != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0;
    }
    void SleepMs(uint32_t) override {}
};

struct ExportDialogTest : DialogTest {
    HeldClock held;
    EmptyModel model;
    void SetUp() override
    {
        DialogTest::SetUp();
        g_bExportRunning.store(1);
        // No reason or read errors left from an export before.
        g_nExportError.store(0);
        g_nExportReadErrors.store(0);
    }
    void TearDown() override
    {
        g_bExportRunning.store(0);
        g_nExportError.store(0);
        g_nExportReadErrors.store(0);
        DialogTest::TearDown();
    }
    // last: the worker's last record, sent once every file is named.
    static void report(SHostDialog &d, int processed, int failures, bool last = false)
    {
        d.SendMessage(WM_EXPORT_PROGRESS, last ? EXPORT_PROGRESS_LAST : 0,
                      reinterpret_cast<LPARAM>(new ExportProgress{processed, failures, 0}));
    }
};

// Reports (1,0), (2,0), (3,1) with total 3, then the last record (3,1): the running
// texts, the text of the files being written to the disk (every file counted, the last
// ones not yet named) and, only with the last record, the completion text with the
// files exported and the one that failed; the bar 33, 66, 100, 100, the buttons only
// with the last record;
// "前往导出目录" opens the folder and the dialog stays; after the end the close button
// asks nothing. Ends with 2 by "关闭", 8 by the close button.
TEST_F(ExportDialogTest, ReportsThenTheEnd)
{
    for (const auto &[button, result] :
         {std::pair<const wchar_t *, int>{L"btn_dir_cancel", 2}, {L"btn_close", 8}}) {
        shell.calls.clear();
        g_bExportRunning.store(1);
        g_nExportError.store(0); // the last dialog's worker may have left one
        CDoExportDlg dlg(3, L"/media/H/导出\\Marvik数据恢复的文件", &held);
        ModalDriver driver;
        driver.then([&, button = button](SHostDialog &d) {
            EXPECT_EQ("文件正在恢复中...", text_of(d, L"pro_text"));
            EXPECT_FALSE(shown(d, L"btn_dir_ok"));
            EXPECT_FALSE(shown(d, L"btn_dir_cancel"));
            struct {
                int processed, failures, bar;
                bool last;
                const char *text;
                bool buttons;
            } steps[] = {{1, 0, 33, false, "文件正在恢复中(1/3)...", false},
                         {2, 0, 66, false, "文件正在恢复中(2/3)...", false},
                         {3, 1, 100, false, "文件正在写入磁盘，请稍候...", false},
                         {3, 1, 100, true, "恢复完成，共导出 2 个文件，1 个文件导出失败：无法写入所选文件夹，或无法读取需要恢复的磁盘。", true}};
            for (const auto &s : steps) {
                report(d, s.processed, s.failures, s.last);
                EXPECT_EQ(s.text, text_of(d, L"pro_text"));
                EXPECT_EQ(s.bar, d.FindChildByName2<SProgress>(L"prog_test")->GetValue());
                EXPECT_EQ(s.buttons, shown(d, L"btn_dir_ok"));
                EXPECT_EQ(s.buttons, shown(d, L"btn_dir_cancel"));
            }
            ModalDriver::Press(d, L"btn_dir_ok");
            EXPECT_FALSE(d.IsEnding());
            ModalDriver::Press(d, button);
        });
        EXPECT_EQ(result, dlg.DoModal()) << utf8(button);
        ASSERT_EQ(1u, shell.calls.size());
        EXPECT_EQ(L"ShellExecute", shell.calls[0].what);
        EXPECT_EQ(L"open", shell.calls[0].verb);
        EXPECT_EQ(L"/media/H/导出\\Marvik数据恢复的文件", shell.calls[0].text);
        EXPECT_EQ(L"", shell.calls[0].caption);
        EXPECT_EQ(SW_SHOWNORMAL, shell.calls[0].show);
    } // the dialog goes: a worker still at work is stopped and joined first

}

// The end's text: the files exported, those kept with unreadable sectors, those that
// failed and why (the reason as when every file failed).
TEST(ExportDialogText, TheEndNamesWhatWasExportedWhatFailedAndWhy)
{
    struct {
        int total, failed, readErrors, error;
        const char *text;
    } cases[] = {
        {3, 0, 0, 0, "恢复完成，共导出 3 个文件。"},
        {3, 0, 1, EIO, "恢复完成，共导出 3 个文件，其中 1 个文件有无法读取的扇区（已用零填充）。"},
        {10, 3, 0, ENOSPC, "恢复完成，共导出 7 个文件，3 个文件导出失败：所选文件夹所在的磁盘空间不足。"},
        {10, 3, 2, EFBIG,
         "恢复完成，共导出 7 个文件，其中 2 个文件有无法读取的扇区（已用零填充），3 个文件导出失败：所选文件夹所在的"
         "磁盘不能保存这么大的文件。"},
        {5, 5, 0, 0, "导出失败，5 个文件都没有导出：无法写入所选文件夹，或无法读取需要恢复的磁盘。"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.text, utf8(CDoExportDlg::FinalText(c.total, c.failed, c.readErrors, c.error)));
}

// When every file failed nothing was written: the folder is not offered, only "关闭".
TEST_F(ExportDialogTest, NothingWrittenOffersNoFolder)
{
    CDoExportDlg dlg(2, L"/media/H/x", &held);
    ModalDriver driver;
    driver.then([&](SHostDialog &d) {
        g_nExportError.store(ENOSPC);
        report(d, 2, 2, true);
        EXPECT_EQ("导出失败，2 个文件都没有导出：所选文件夹所在的磁盘空间不足。", text_of(d, L"pro_text"));
        EXPECT_FALSE(shown(d, L"btn_dir_ok"));
        EXPECT_TRUE(shown(d, L"btn_dir_cancel"));
        ModalDriver::Press(d, L"btn_dir_cancel");
    });
    EXPECT_EQ(2, dlg.DoModal());
    EXPECT_TRUE(shell.calls.empty());
}

// At 9,999 files every end's text, the longest included, is read whole: wrapped at the
// text's width it fits the text's height, which lies inside the dialog and above the
// progress bar.
TEST_F(ExportDialogTest, EveryEndTextFitsTheDialogAt9999Files)
{
    CDoExportDlg dlg(9999, L"/media/H/x", &held);
    ModalDriver driver;
    driver.then([&](SHostDialog &d) {
        SWindow *text = d.FindChildByName(L"pro_text");
        const CRect inside = d.GetRoot()->GetClientRect();
        const int bar = d.FindChildByName(L"prog_test")->GetWindowRect().top;
        size_t longest = 0;
        for (int error : {0, ENOTDIR, EACCES, EROFS, ENOSPC, ENAMETOOLONG, EFBIG})
            for (const auto &[failed, readErrors] : {std::pair<int, int>{0, 9999}, {1, 9998}, {9998, 1}, {9999, 0}}) {
                g_nExportError.store(error);
                g_nExportReadErrors.store(readErrors);
                report(d, 9999, failed, true);
                kit_input::settle();
                const SStringW shown = text->GetWindowText();
                longest = std::max<size_t>(longest, shown.size());
                const CRect box = text->GetWindowRect();
                EXPECT_TRUE(box.left >= inside.left && box.top >= inside.top && box.right <= inside.right &&
                            box.bottom <= bar)
                    << utf8(shown);
                const CSize needed = text->GetDesiredSize(box.Width(), -1);
                EXPECT_LE(needed.cx, box.Width()) << utf8(shown);
                EXPECT_LE(needed.cy, box.Height()) << utf8(shown);
            }
        EXPECT_GT(longest, 60u); // more than a line holds
        ModalDriver::Press(d, L"btn_dir_cancel");
    });
    dlg.DoModal();
}

// A clock that holds the export worker as HeldClock does, and after the stop until the
// test lets it go: the worker is still winding down whenever the test looks.
struct WindingDownClock : Clock {
    std::atomic<bool> released{false};
    int64_t NowSeconds() override
    {
        while (g_bExportRunning.load() != 0 || !released.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0;
    }
    void SleepMs(uint32_t) override {}
};

// Closing while the export runs asks; Cancel lets it go on, OK stops the export. The
// dialog does not wait for the worker: it stays, served as always (a second close asks
// nothing), while the worker winds down, and goes once it has ended (8). The window's
// own close asks too.
TEST_F(ExportDialogTest, CloseDuringTheExportAsksThenStopsWithoutWaiting)
{
    WindingDownClock clock;
    CDoExportDlg dlg(5, L"/media/H/x", &clock);
    shell.messageBoxAnswers = {IDCANCEL, IDCANCEL, IDOK};
    ModalDriver driver;
    driver.then([&](SHostDialog &d) {
        auto &e = dynamic_cast<CDoExportDlg &>(d);
        ModalDriver::Press(d, L"btn_close");
        d.SendMessage(WM_CLOSE);
        EXPECT_FALSE(d.IsEnding());
        EXPECT_EQ(1, g_bExportRunning.load());
        EXPECT_FALSE(e.WorkerFinished());
        ModalDriver::Press(d, L"btn_close");
        EXPECT_EQ(0, g_bExportRunning.load());
        EXPECT_TRUE(e.Stopping());
        // Served while the worker winds down; closing again asks nothing more.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 200)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ModalDriver::Press(d, L"btn_close");
        d.SendMessage(WM_CLOSE);
        EXPECT_FALSE(d.IsEnding());
        EXPECT_FALSE(e.WorkerFinished());
        EXPECT_EQ(3u, shell.calls.size());
        clock.released.store(true);
        kit_input::pump_until([&] { return d.IsEnding(); });
        EXPECT_TRUE(e.WorkerFinished());
    });
    EXPECT_EQ(8, dlg.DoModal());
    ASSERT_EQ(3u, shell.calls.size());
    for (const auto &c : shell.calls) {
        EXPECT_EQ(L"文件数据正在恢复导出中，是否停止退出恢复?", c.text);
        EXPECT_EQ(L"警告", c.caption);
        EXPECT_EQ(MB_OKCANCEL | MB_ICONHAND, c.type);
    }
}

} // namespace
} // namespace scanpage
