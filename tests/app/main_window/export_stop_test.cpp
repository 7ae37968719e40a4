// A stop during the export of a large file, on the real windows of a virtual X screen
// (the test runs itself again under xvfb-run, with the xcb platform): the stop-export
// volume as drive G:, read through a device that answers slowly in the large file's
// sectors; scanned, ticked and exported; the user closes the export dialog while that
// file is being copied and confirms. The window is served while the worker winds down,
// the dialog goes once it has, the copy read nothing of the file after the stop, no
// file is left under the large file's name and the files before it are whole.
#include "main_window_fixture.h"

#include "app/ansi_text.h"
#include "app/controls/smiley_hooks.h"
#include "app/dlg_do_export.h"
#include "app/file_type.h"
#include "app/result_model.h"
#include "file_recovery/fs/unfinished_output.h"
#include "support/fake_device.h"
#include "support/fixtures.h"
#include "support/mem_disk.h"
#include "support/scan_state.h"
#include "support/stop_export_manifest.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <algorithm>
#include <iostream>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace mainwnd {
namespace {

namespace fs = std::filesystem;

bool on_x_screen()
{
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    return platform != nullptr && std::strncmp(platform, "xcb", 3) == 0;
}

// Runs one test of this program again on a virtual X screen of its own; true when it
// passed there.
bool passes_on_x_screen(const char *test)
{
    std::string program = fs::read_symlink("/proc/self/exe").string();
    std::string filter = std::string("--gtest_filter=") + test;
    std::string xvfb = "xvfb-run", auto_display = "-a", server = "-s", screen = "-screen 0 1280x800x24",
                env = "env", platform = "QT_QPA_PLATFORM=xcb";
    char *argv[] = {xvfb.data(),     auto_display.data(), server.data(),  screen.data(),
                    env.data(),      platform.data(),     program.data(), filter.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xvfb-run", nullptr, nullptr, argv, environ) != 0)
        return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class ExportStop : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        SetFileTypeMapForTest(LoadFileTypeMapFile(std::string(RECOVERY_SOURCE_DIR) + "/uires/xml/FileType.xml"));
        InstallSmileyNoComHooks();
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        RemoveSmileyNoComHooks();
        g_selEntryMap.clear();
        g_selFoundFileMap.clear();
    }
    HSTREEITEM item(const std::wstring &key)
    {
        auto it = dlg->m_scanHandler.m_pathToItem.find(key);
        return it == dlg->m_scanHandler.m_pathToItem.end() ? nullptr : it->second;
    }
};

TEST_F(ExportStop, AStopInsideALargeFileClosesTheDialogAndLeavesOnlyWholeFiles)
{
    if (!on_x_screen()) {
        EXPECT_TRUE(passes_on_x_screen("ExportStop.AStopInsideALargeFileClosesTheDialogAndLeavesOnlyWholeFiles"));
        return;
    }
    const auto files = testsupport::read_stop_export_manifest();
    ASSERT_EQ(3u, files.size());
    const testsupport::stop_export_file_t &large = files[2];
    testsupport::fake_device_guard device("\\\\.\\G:",
                                          testsupport::read_file(testsupport::fixture_image_file("stop-export-fat32")));
    open("");
    ASSERT_EQ(1, disks()->GetItemCount());
    click_row(disks(), 0);
    press(find(L"btn_disk_next"));
    press(find(L"radio_2"));
    press(find(L"btn_mode_next"));
    CScanHandler &h = dlg->m_scanHandler;
    pump_until([&] {
        return utf8(h.m_pProText->GetWindowText()).rfind("扫描已完成", 0) == 0 &&
               g_bEntryCollectorBusy.load() == 0 && g_bFoundCollectorBusy.load() == 0;
    });
    ASSERT_NE(nullptr, item(L"G:"));
    h.m_pTree->OnUserCheck(item(L"G:"), TRUE);
    kit_input::settle();

    // From now on the large file's sectors answer slowly.
    device->slow_from = large.at;
    device->slow_to = large.at + large.size;
    device->slow_ms.store(20);
    device->after = [] { return g_bExportRunning.load() == 0; };
    const std::string dest = testsupport::scratch_dir("export_stop_on_x");
    const std::string root = dest + "/Marvik数据恢复的文件/G";
    const std::string unfinished = root + "/Videos/" + unfinished_name("holiday.bin");
    shell.folderAnswers = {AnsiToWide(dest)};
    bool servedWhileWindingDown = false;
    // Should the dialog wait for the worker, the held read is let go after a while, so
    // that the test fails rather than hangs.
    std::promise<void> finished;
    std::thread letGo([&device, done = finished.get_future()] {
        done.wait_for(std::chrono::seconds(60));
        device->release();
    });
    ModalDriver driver;
    driver.press({L"btn_dir_choice", L"btn_dir_ok"}).then([&](SHostDialog &d) {
        auto &e = dynamic_cast<CDoExportDlg &>(d);
        // Well inside the large file, a read of it is held: the worker is busy there.
        std::error_code ec;
        pump_until([&] { return fs::file_size(unfinished, ec) >= (64u << 10) && !ec; });
        device->hold();
        pump_until([&] { return device->holding(); });
        snap(d, "12-export-in-a-large-file");
        shell.messageBoxAnswers = {IDOK};
        ModalDriver::Press(d, L"btn_close");
        EXPECT_EQ(0, g_bExportRunning.load());
        // The press came back while the worker is still in its read: the window is
        // served, painted and moved meanwhile.
        EXPECT_TRUE(e.Stopping());
        EXPECT_FALSE(e.WorkerFinished());
        CRect before;
        d.GetWindowRect(&before);
        d.MoveWindow(before.left + 30, before.top + 20, before.Width(), before.Height());
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        CRect after;
        d.GetWindowRect(&after);
        EXPECT_EQ(before.left + 30, after.left);
        snap(d, "13-export-stopping");
        servedWhileWindingDown = !d.IsEnding() && !e.WorkerFinished();
        device->release();
        // Once the worker is gone, the dialog goes (asserted on the event, not on time).
        pump_until([&] { return d.IsEnding(); }, 60000);
    });
    press(find(L"btn_scan_rec"));
    finished.set_value();
    letGo.join();
    EXPECT_EQ(0u, driver.pending());
    EXPECT_TRUE(servedWhileWindingDown);
    // The copy read nothing of the large file after the stop (its read in progress
    // then ended; no further one began).
    EXPECT_LE(device->slow_reads_after.load(), 1u);
    std::cout << "large-file reads after the stop: " << device->slow_reads_after.load() << " of "
              << device->slow_reads.load() << "\n";
    // Nothing under the large file's name, nor under its temporary name; the files
    // before it, whole.
    std::vector<std::string> left;
    for (const auto &entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            left.push_back(fs::relative(entry.path(), root).string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ((std::vector<std::string>{"a note.txt", "b photo.jpg"}), left);
    for (size_t i = 0; i < 2; i++)
        EXPECT_EQ(files[i].sha256, testsupport::sha256_file(root + "/" + files[i].path)) << files[i].path;
    // The wizard is the user's again.
    EXPECT_TRUE(dlg->GetWidget()->isEnabled());
}

} // namespace
} // namespace mainwnd
