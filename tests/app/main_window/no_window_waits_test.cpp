// No window waits on a disk, and the export dialog holds the main window: the
// stop-export volume as drive G:, read through a device whose reads in a chosen area
// are held until released. During an export (held inside its large file, on the real
// windows of a virtual X screen) the main window is painted and moved but takes no
// input: clicks on a tick, on the back and recover buttons and on its close, and the
// system's close, change nothing; the export ends with every file whole in the one
// folder chosen. A preview held in its first read, of a photo with an unreadable
// sector, leaves the window served (a timer on the user-interface thread ticks) and
// closing it, choosing another row or leaving the page ends its reads at once. The
// back button and the window's close during a held read of the carving pass wait for
// the scan serving the windows.
#include "main_window_fixture.h"

#include "app/controls/smiley_hooks.h"
#include "app/dlg_do_export.h"
#include "app/export_worker.h"
#include "app/file_type.h"
#include "app/result_model.h"
#include "file_recovery/carve/scan_params.h"
#include "support/fake_device.h"
#include "support/fixtures.h"
#include "support/mem_disk.h"
#include "support/scan_state.h"
#include "support/stop_export_manifest.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <iostream>
#include <thread>

namespace mainwnd {
namespace {

const char *const kLargeFile = "Videos/holiday.bin";

// A click of the mouse on a tree item's check box (on the tree's viewport).
void click_tick(STreeCtrl *tree, HSTREEITEM item)
{
    QTreeWidget *tw = tree->GetTreeWidget();
    QStyleOptionViewItem option;
    option.initFrom(tw);
    option.rect = tw->visualItemRect(reinterpret_cast<QTreeWidgetItem *>(item));
    option.features = QStyleOptionViewItem::HasCheckIndicator;
    const QPoint at = tw->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, tw).center();
    QWidget *viewport = tw->viewport();
    QMouseEvent down(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(viewport, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    QApplication::sendEvent(viewport, &up);
    kit_input::settle();
}

// The selection as text: every key with the names of its ticked files.
std::string selection_text()
{
    std::string out;
    for (const auto &[key, files] : g_selEntryMap) {
        out += utf8(SStringW(key)) + ":";
        for (const file_entry_t *e : files)
            out += std::string(" ") + e->name;
        out += "\n";
    }
    for (const auto &[key, files] : g_selFoundFileMap) {
        out += utf8(SStringW(key)) + ":";
        for (const carved_file_t *f : files)
            out += std::string(" ") + f->name;
        out += "\n";
    }
    return out;
}

// Counts the paints of one window's widgets.
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget *window) : m_window(window) { qApp->installEventFilter(this); }
    ~PaintCount() override { qApp->removeEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == m_window)
            paints++;
        return false;
    }

private:
    QWidget *m_window;
};

// A timer of the user-interface thread that counts its ticks; once told that the
// window was left (left()), it releases the held reads after a few more ticks. Should
// the window not be served, a thread of its own releases them after a minute, so that
// the test fails rather than hangs.
class TickingRelease {
public:
    explicit TickingRelease(testsupport::fake_device *device) : m_device(device)
    {
        m_timer.setInterval(50);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            ticks++;
            if (m_leftAt >= 0 && ticks >= m_leftAt + 6 && !releasedByTick) {
                releasedByTick = true;
                m_device->release();
            }
        });
        m_timer.start();
        m_safety = std::thread([this, done = m_done.get_future()] {
            if (done.wait_for(std::chrono::seconds(60)) == std::future_status::timeout)
                m_device->release();
        });
    }
    ~TickingRelease()
    {
        m_done.set_value();
        m_safety.join();
    }
    void left() { m_leftAt = ticks; }

    int ticks = 0;
    bool releasedByTick = false;

private:
    testsupport::fake_device *m_device;
    QTimer m_timer;
    int m_leftAt = -1;
    std::promise<void> m_done;
    std::thread m_safety;
};

class NoWindowWaits : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        SetFileTypeMapForTest(LoadFileTypeMapFile(std::string(RECOVERY_SOURCE_DIR) + "/uires/xml/FileType.xml"));
        // As a program just started: nothing left of an earlier road's scan.
        testsupport::fresh_scan_state(nullptr);
        files = testsupport::read_stop_export_manifest();
        ASSERT_EQ(3u, files.size());
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        device.reset();
        testsupport::fresh_scan_state(nullptr);
    }
    CScanHandler &h() { return dlg->m_scanHandler; }
    // The volume on a fresh device, the main window over it.
    void open_volume()
    {
        dlg.reset();
        device.reset();
        device = std::make_unique<testsupport::fake_device_guard>(
            "\\\\.\\G:", testsupport::read_file(testsupport::fixture_image_file("stop-export-fat32")));
        open("");
        ASSERT_EQ(1, disks()->GetItemCount());
    }
    testsupport::fake_device &dev() { return *device->device; }
    // The device's reads of a file's bytes are held from now on.
    void hold_reads_of(const testsupport::stop_export_file_t &file)
    {
        dev().slow_from = file.at;
        dev().slow_to = file.at + file.size;
        dev().hold();
    }
    int row_of(const char *name)
    {
        for (int r = 0; r < h().m_pFileList->GetItemCount(); r++)
            if (utf8(h().m_pFileList->GetSubItemText(r, 0)) == name)
                return r;
        ADD_FAILURE() << "no row " << name;
        return 0;
    }

    std::vector<testsupport::stop_export_file_t> files;
    std::unique_ptr<testsupport::fake_device_guard> device;
};

// While the export is held inside the large file: the main window is disabled, painted
// and moved, and each way in to it changes nothing - the ticks, the selection, the page,
// no dialog opens, the export goes on. Then the export ends with the three files whole
// in the one folder chosen, and the main window takes input again (the same click on
// the tick now clears it).
TEST_F(NoWindowWaits, DuringAnExportTheMainWindowTakesNoInputAndEveryFileArrives)
{
    if (!on_x_screen()) {
        EXPECT_TRUE(passes_on_x_screen("NoWindowWaits.DuringAnExportTheMainWindowTakesNoInputAndEveryFileArrives"));
        return;
    }
    open_volume();
    scan_deeply_to_the_end();
    const HSTREEITEM root = tree_item(L"G:");
    ASSERT_NE(nullptr, root);
    h().m_pTree->OnUserCheck(root, TRUE);
    kit_input::settle();
    ASSERT_EQ(3, h().m_tickedTotal);
    const std::string ticked = selection_text();
    hold_reads_of(files[2]);

    const std::string dest = testsupport::scratch_dir("export_holds_the_window");
    shell.folderAnswers = {AnsiToWide(dest)};
    struct Attempt {
        const char *what;
        std::function<void()> act;
    };
    const Attempt attempts[] = {
        {"a click on the tick", [&] { click_tick(h().m_pTree, root); }},
        {"a click on the back button", [&] { press(find(L"btn_scan_preview")); }},
        {"a click on the recover button", [&] { press(find(L"btn_scan_rec")); }},
        {"a click on the window's close button", [&] { press(find(L"btn_close")); }},
        {"the system's close", [&] { dlg->SendMessage(WM_CLOSE); }},
        // Should anything reach the page all the same.
        {"a tick the tree takes", [&] { h().m_pTree->OnUserCheck(root, FALSE); }},
        {"the back button's command", [&] { h().OnBtnBack(); }},
        {"the recover button's command", [&] { h().OnBtnRecover(); }},
    };
    ModalDriver driver;
    size_t opened = 0;
    int paints = 0;
    driver.press({L"btn_dir_choice", L"btn_dir_ok"}).then([&](SHostDialog &d) {
        auto &e = dynamic_cast<CDoExportDlg &>(d);
        pump_until([&] { return dev().holding(); });
        opened = driver.opened.size();
        EXPECT_FALSE(dlg->GetWidget()->isEnabled());
        const size_t boxes = shell.Count(L"MessageBox");
        for (const Attempt &a : attempts) {
            a.act();
            kit_input::settle();
            EXPECT_EQ(ticked, selection_text()) << a.what;
            EXPECT_EQ(3, h().m_tickedTotal) << a.what;
            EXPECT_EQ(TICK_ALL, h().m_pTree->GetCheckState(root)) << a.what;
            EXPECT_EQ(2, tab()->GetCurSel()) << a.what;
            EXPECT_TRUE(dlg->IsWindowVisible()) << a.what;
            EXPECT_EQ(opened, driver.opened.size()) << a.what;
            EXPECT_EQ(boxes, shell.Count(L"MessageBox")) << a.what;
            EXPECT_FALSE(d.IsEnding()) << a.what;
            EXPECT_FALSE(e.WorkerFinished()) << a.what;
            EXPECT_EQ(1, g_bExportRunning.load()) << a.what;
        }
        // Painted and moved meanwhile.
        PaintCount count(dlg->GetWidget());
        CRect before;
        dlg->GetWindowRect(&before);
        dlg->MoveWindow(before.left + 30, before.top + 20, before.Width(), before.Height());
        dlg->Invalidate();
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        paints = count.paints;
        CRect after;
        dlg->GetWindowRect(&after);
        EXPECT_EQ(before.left + 30, after.left);
        snap(*dlg, "14-main-window-during-export");
        dev().release();
        pump_until([&] { return e.m_bFinished == 1; });
        EXPECT_EQ("恢复完成，共导出 3 个文件。", utf8(d.FindChildByName(L"pro_text")->GetWindowText()));
        ModalDriver::Press(d, L"btn_dir_cancel");
    });
    press(find(L"btn_scan_rec"));
    EXPECT_EQ(0u, driver.pending());
    EXPECT_EQ(2u, opened);
    EXPECT_GT(paints, 0);

    // One export root, holding the three files, each whole.
    std::vector<std::string> top;
    for (const auto &entry : std::filesystem::directory_iterator(dest))
        top.push_back(entry.path().filename().string());
    EXPECT_EQ(std::vector<std::string>{"Marvik数据恢复的文件"}, top);
    const std::string exported = dest + "/Marvik数据恢复的文件/G";
    size_t count = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(dest))
        count += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(3u, count);
    for (const testsupport::stop_export_file_t &f : files)
        EXPECT_EQ(f.sha256, testsupport::sha256_file(exported + "/" + f.path)) << f.path;

    // The window is the user's again: the same click clears the tick.
    EXPECT_TRUE(dlg->GetWidget()->isEnabled());
    click_tick(h().m_pTree, root);
    EXPECT_EQ(TICK_NONE, h().m_pTree->GetCheckState(root));
    EXPECT_EQ(0, h().m_tickedTotal);
}

// The photo (an unreadable sector in its ninth cluster) is previewed while its reads are
// held: the preview says it is being read, the window is served (the timer ticks), and
// each way of leaving the preview ends its reads and drops what was read: the window
// stays hidden. The photo's clusters (of one sector each) follow each other, so the
// preview reads them at once, as the export does; that read fails at the bad sector, and
// after leaving no read of the photo begins but the read cache's own reading again of
// that read, a sector at a time. Each way on a volume opened afresh: the photo's one read
// leaves all of it in the read cache.
TEST_F(NoWindowWaits, LeavingAPreviewEndsItsReadsAndTheWindowIsServedMeanwhile)
{
    const testsupport::stop_export_file_t &photo = files[1];
    ASSERT_EQ("b photo.jpg", photo.path);
    struct Way {
        const char *what;
        std::function<void(CFormatMsgDlg &preview)> leave;
    };
    ModalDriver driver;
    const Way ways[] = {
        {"another row chosen", [&](CFormatMsgDlg &) { click_row(h().m_pFileList, row_of("a note.txt")); }},
        {"the preview's close button", [&](CFormatMsgDlg &preview) { press(preview.FindChildByName(L"btn_close")); }},
        {"the back button", [&](CFormatMsgDlg &) {
             driver.press(L"btn_dir_ok");
             press(find(L"btn_scan_preview"));
         }},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.what);
        testsupport::fresh_scan_state(nullptr);
        open_volume();
        dev().bad_sectors = {(photo.at + 8 * 512) / 512};
        scan_deeply_to_the_end();
        CFormatMsgDlg &preview = *dlg->m_pPreviewDlg;
        size_t held = 0; // reads the device had logged when it held the photo's read
        dev().slow_reads.store(0);
        dev().slow_reads_after.store(0);
        std::atomic<bool> left{false};
        dev().after = [&left] { return left.load(); };
        hold_reads_of(photo);
        h().m_pTree->SelectItem(tree_item(L"G:"));
        kit_input::settle();
        TickingRelease ticking(&dev());
        {
            kit_input::LeaveWorkInFlight inFlight;
            kit_input::double_click(h().m_pFileList, label_point(h().m_pFileList, row_of("b photo.jpg")));
            pump_until([&] { return dev().holding(); });
            // The read waits in the device, which logged it last (the scan has ended).
            held = dev().read_log.size();
            EXPECT_TRUE(preview.IsWindowVisible());
            EXPECT_EQ(L"正在读取文件…", preview.FindChildByName(L"re_txt")->GetWindowText());
            snap(preview, "5c-preview-reading");
            const int before = ticking.ticks;
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 300)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            EXPECT_GE(ticking.ticks - before, 3);
            left.store(true);
            ticking.left();
            way.leave(preview);
            pump_until([&] { return h().PreviewReadsEnded(); });
        }
        EXPECT_TRUE(ticking.releasedByTick);
        ASSERT_GT(held, 0u);
        const auto [held_at, held_count] = dev().read_log[held - 1];
        EXPECT_EQ(photo.at, held_at);
        EXPECT_GE(held_count, photo.size);
        for (size_t i = held; i < dev().read_log.size(); i++) {
            const auto [at, count] = dev().read_log[i];
            if (at < photo.at + photo.size && photo.at < at + count) {
                EXPECT_TRUE(count == 512 && at >= held_at && at + count <= held_at + held_count) << at << " " << count;
            }
        }
        std::cout << way.what << ": photo reads " << dev().slow_reads.load() << ", after leaving "
                  << dev().slow_reads_after.load() << "\n";
        kit_input::settle();
        EXPECT_FALSE(preview.IsWindowVisible());
    }
    // The back button, last, left the page.
    EXPECT_EQ(1, tab()->GetCurSel());
    EXPECT_EQ(0u, driver.pending());
}

// The same photo previewed to its end: the picture is shown (decoded by the picture
// control start-up makes), zeros where the sector failed, as the export keeps it.
TEST_F(NoWindowWaits, APhotoWithAnUnreadableSectorIsShown)
{
    ASSERT_TRUE(InstallSmileyNoComHooks());
    open_volume();
    const testsupport::stop_export_file_t &photo = files[1];
    ASSERT_EQ("b photo.jpg", photo.path);
    dev().bad_sectors = {(photo.at + 8 * 512) / 512};
    scan_deeply_to_the_end();
    CFormatMsgDlg &preview = *dlg->m_pPreviewDlg;
    h().m_pTree->SelectItem(tree_item(L"G:"));
    kit_input::settle();
    {
        kit_input::LeaveWorkInFlight inFlight;
        kit_input::double_click(h().m_pFileList, label_point(h().m_pFileList, row_of("b photo.jpg")));
        pump_until([&] {
            return h().PreviewReadsEnded() && preview.FindChildByName(L"re_txt")->GetWindowText() != L"正在读取文件…";
        });
    }
    EXPECT_TRUE(preview.IsWindowVisible());
    EXPECT_EQ(0, preview.FindChildByName2<STabCtrl>(L"tab_preview")->GetCurSel());
    EXPECT_NE(nullptr, preview.GetCurrentImage());
    dlg.reset();
    RemoveSmileyNoComHooks();
}

// The carving pass held in a read of the free space: the back button (its prompt
// answered) and the window's close (its prompt answered, then the window object goes)
// wait for the scan's threads while the window is served - the timer ticks, and its
// ticks are what let the read go.
TEST_F(NoWindowWaits, LeavingOrClosingDuringAHeldReadOfTheScanKeepsTheWindowServed)
{
    struct Way {
        const char *what;
        std::function<void()> leave;
    };
    const Way ways[] = {
        {"the back button",
         [&] {
             press(find(L"btn_scan_preview"));
             EXPECT_EQ(1, tab()->GetCurSel());
             EXPECT_FALSE(h().ThreadsAlive());
         }},
        {"the window's close",
         [&] {
             press(find(L"btn_close"));
             EXPECT_FALSE(dlg->IsWindow());
             dlg.reset(); // the window object waits for the scan's threads
         }},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.what);
        testsupport::fresh_scan_state(nullptr);
        open_volume();
        // The free space after the last file: only the carving pass reads there (the
        // volume's last MiB aside, where the search for partition tables looks).
        dev().slow_from = files[2].at + files[2].size;
        dev().slow_to = dev().size() - (1u << 20);
        dev().hold();
        scan_deeply();
        pump_until([&] { return dev().holding(); });
        TickingRelease ticking(&dev());
        ModalDriver driver;
        driver.press(L"btn_dir_ok");
        ticking.left();
        way.leave();
        EXPECT_EQ(0u, driver.pending());
        EXPECT_TRUE(ticking.releasedByTick);
        EXPECT_GE(ticking.ticks, 6);
        std::cout << way.what << ": timer ticks while the scan wound down " << ticking.ticks << "\n";
    }
}

} // namespace
} // namespace mainwnd
