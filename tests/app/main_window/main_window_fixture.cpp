/*
 * Implements the main window fixture's helpers: one application built with the program's controls,
 * named ids and resources, clicks aimed at an element's middle or at a row's label, optional
 * pictures, and a file-backed volume whose carving-pass reads can wait at gates and whose ranges
 * can fail like bad sectors. SetUp swaps in the scripted shell and a log sink, open maps volumes
 * through RECOVERY_VOLUMES before making the window, and TearDown restores both and rebuilds the
 * disk list empty. The gate index and held flag are shared between the reading thread and the test
 * under one mutex, so open_next or open_all lets a waiting read go.
 */
#include "main_window_fixture.h"

#include "app/controls/control_classes.h"
#include "app/named_ids.h"
#include "app/program_resources.h"
#include "app/recovery_util.h"
#include "platform/text_convert.h"

#include "file_recovery/carve/scan_params.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mainwnd {

SApplication *main_app()
{
    // The lambda runs once, on the first call; every later call and later test shares this
    // application, which is never deleted.
    static SApplication *app = [] {
        auto *a = new SApplication(nullptr, nullptr, L"SOUIHOST");
        RegisterCustomControls(*a);
        a->InitXmlNamedID(namedXmlID, NAMED_ID_COUNT, TRUE);
        a->AddResProvider(CreateProgramResProvider(), L"uidef:xml_init");
        return a;
    }();
    return app;
}

std::string utf8(const SStringW &text)
{
    return wide_to_utf8(text);
}

void press(SWindow *w)
{
    ASSERT_NE(nullptr, w);
    // A hidden element fails the test here instead of being clicked through to whatever lies under
    // it.
    ASSERT_TRUE(w->IsVisible(TRUE));
    CRect r = w->GetWindowRect();
    kit_input::click(w, CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
}

CPoint label_point(SFileList *list, int row)
{
    CRect r = list->GetSubItemRect(row, 0);
    // Walks the cell left to right for the first x whose hit test answers 2, then clicks 3 pixels
    // further in, at the row's vertical middle.
    for (int x = r.left; x < r.right; x++)
        if (list->HitCheckBox(row, CPoint(x, (r.top + r.bottom) / 2)) == 2)
            return CPoint(x + 3, (r.top + r.bottom) / 2);
    // When no x answers 2, a failure is recorded and (0,0) comes back, so the test goes on and
    // fails later.
    ADD_FAILURE() << "no label on row " << row;
    return CPoint();
}

void click_row(SFileList *list, int row)
{
    kit_input::click(list, label_point(list, row));
}

static const char *screens_dir()
{
    const char *dir = std::getenv("RECOVERY_SCREENS_DIR");
    // An empty RECOVERY_SCREENS_DIR counts as unset.
    return dir != nullptr && *dir != '\0' ? dir : nullptr;
}

QPixmap grab_snap(SNativeWnd &window)
{
    if (screens_dir() == nullptr || window.GetWidget() == nullptr)
        return QPixmap();
    // Settling first lets pending paints land in the picture.
    kit_input::settle();
    return window.GetWidget()->grab();
}

void save_snap(const QPixmap &picture, const char *name)
{
    if (screens_dir() != nullptr && !picture.isNull()) {
        EXPECT_TRUE(picture.save(QString::fromUtf8(screens_dir()) + "/" + name + ".png")) << name;
    }
}

void snap(SNativeWnd &window, const char *name)
{
    save_snap(grab_snap(window), name);
}

std::string rows_dump(SFileList *list)
{
    std::string out;
    for (int row = 0; row < list->GetItemCount(); row++)
        out += utf8(list->GetSubItemText(row, 0)) + "|" + utf8(list->GetSubItemText(row, 1)) + "|" +
               utf8(list->GetSubItemText(row, 2)) + "\n";
    return out;
}

GatedVolume::GatedVolume(const std::string &image, std::vector<uint64_t> gates)
    : m_fd(::open(image.c_str(), O_RDONLY)), m_gates(std::move(gates))
{
    // The image's size comes from seeking to its end; a failed open leaves it 0, so every read
    // then succeeds with nothing done.
    m_size = m_fd >= 0 ? static_cast<uint64_t>(lseek(m_fd, 0, SEEK_END)) : 0;
    m_facts.size = m_size;
}

GatedVolume::~GatedVolume()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool GatedVolume::place(uint64_t offset, std::vector<uint8_t> bytes)
{
    std::vector<uint8_t> was(bytes.size());
    // Placing is refused on a short read or when any byte there is not zero, so a placed file
    // never overwrites the image's own data.
    if (pread(m_fd, was.data(), was.size(), static_cast<off_t>(offset)) != static_cast<ssize_t>(was.size()) ||
        std::any_of(was.begin(), was.end(), [](uint8_t b) { return b != 0; }))
        return false;
    m_placed[offset] = std::move(bytes);
    return true;
}

void GatedVolume::fail(uint64_t offset, uint64_t length)
{
    std::lock_guard<std::mutex> lock(m_mx);
    m_bad.emplace_back(offset, length);
}

bool GatedVolume::read(void *buffer, uint32_t count, uint64_t pos, uint32_t *done, uint32_t *error)
{
    {
        // Only the carving pass waits: the disk page's and the listing's reads go on.
        std::unique_lock<std::mutex> lock(m_mx);
        // Only a carving-pass read that reaches past the next unopened gate waits; with gates {32
        // MiB}, a read at 32 MiB - 4096 of 8192 bytes waits, one ending exactly at 32 MiB goes on.
        // The loop rechecks after every wakeup.
        while (scan_phase_get(&scan_params) == SCAN_PHASE_CARVING && m_open < m_gates.size() &&
               pos + count > m_gates[m_open]) {
            m_held = true;
            m_cv.wait(lock);
        }
        for (const auto &[at, length] : m_bad)
            if (pos < at + length && at < pos + count) {
                *done = 0;
                *error = 23; // ERROR_CRC, as a bad sector answers
                return false;
            }
    }
    // A read starting at or past the image's end succeeds with zero bytes done.
    const ssize_t n = pos < m_size ? pread(m_fd, buffer, count, static_cast<off_t>(pos)) : 0;
    *done = n > 0 ? static_cast<uint32_t>(n) : 0;
    for (const auto &[at, bytes] : m_placed) {
        // Placed bytes are overlaid, clipped to what was read: bytes at 1000 and a 4-byte read at
        // 998 give from 1000, to 1002, two bytes copied at buffer offset 2.
        const uint64_t from = std::max(at, pos), to = std::min(at + bytes.size(), pos + *done);
        if (from < to)
            memcpy(static_cast<uint8_t *>(buffer) + (from - pos), bytes.data() + (from - at), to - from);
    }
    return true;
}

bool GatedVolume::query(device_query_t, device_facts_t *facts, uint32_t *)
{
    *facts = m_facts;
    return true;
}

bool GatedVolume::held()
{
    std::lock_guard<std::mutex> lock(m_mx);
    return m_held;
}

void GatedVolume::open_next()
{
    std::lock_guard<std::mutex> lock(m_mx);
    // One gate further; every waiter wakes and rechecks against the new gate.
    m_open++;
    m_held = false;
    m_cv.notify_all();
}

void GatedVolume::open_all()
{
    std::lock_guard<std::mutex> lock(m_mx);
    m_open = m_gates.size();
    m_held = false;
    m_cv.notify_all();
}

RegisteredVolume::RegisteredVolume(std::shared_ptr<GatedVolume> v, std::string device)
    : volume(std::move(v)), path(std::move(device))
{
    inproc_device_register(path, volume);
}

RegisteredVolume::~RegisteredVolume()
{
    // Gates open before unregistering, so no reader stays held past the volume's life.
    volume->open_all();
    inproc_device_unregister(path);
}

bool on_x_screen()
{
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    return platform != nullptr && std::strncmp(platform, "xcb", 3) == 0;
}

bool passes_on_x_screen(const char *test)
{
    std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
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

HSTREEITEM MainWindowTest::tree_item(const std::wstring &key)
{
    const auto &items = dlg->m_scanHandler.m_pathToItem;
    auto it = items.find(key);
    return it == items.end() ? nullptr : it->second;
}

void MainWindowTest::scan_deeply()
{
    click_row(disks(), 0);
    press(find(L"btn_disk_next"));
    press(find(L"radio_2"));
    press(find(L"btn_mode_next"));
    pump_until([&] { return dlg->m_scanHandler.m_pBtnBack->IsVisible(); });
}

void MainWindowTest::scan_deeply_to_the_end()
{
    scan_deeply();
    pump_until([&] {
        // Finished once the progress text starts with the completion words and both collectors are
        // idle.
        return utf8(dlg->m_scanHandler.m_pProText->GetWindowText()).rfind("扫描已完成", 0) == 0 &&
               g_bEntryCollectorBusy.load() == 0 && g_bFoundCollectorBusy.load() == 0;
    });
}

void MainWindowTest::SetUp()
{
    main_app();
    // The previous shell and sink are kept for TearDown to put back.
    oldShell = SetShellServices(&shell);
    oldSink = SetKitLogSink([this](const SStringW &line) { kitLog.push_back(line); });
}

void MainWindowTest::TearDown()
{
    // The window goes first, before the shell and sink it may use are restored.
    dlg.reset();
    SetKitLogSink(oldSink);
    SetShellServices(oldShell == QtShellServices() ? nullptr : oldShell);
    // No volume stays open for the next test.
    setenv("RECOVERY_VOLUMES", "", 1);
    RebuildDiskList();
    unsetenv("RECOVERY_VOLUMES");
}

CMainDlg &MainWindowTest::open(const std::string &map)
{
    // The variable stays set after the window is made, until TearDown clears it.
    setenv("RECOVERY_VOLUMES", map.c_str(), 1);
    dlg = std::make_unique<CMainDlg>();
    EXPECT_NE(nullptr, dlg->Create(nullptr));
    dlg->SendMessage(WM_INITDIALOG, 0, 0);
    dlg->ShowWindow(SW_SHOWNORMAL);
    kit_input::settle();
    return *dlg;
}

} // namespace mainwnd
