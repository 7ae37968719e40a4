#pragma once
// The main window as start-up makes it, offscreen: the program's classes, named ids
// and resources, a scripted shell for boxes, the browser and opened addresses, the
// kit's log caught, and the volumes a test maps as drive letters.
#include "support/kit_input.h"
#include "support/modal_driver.h"

#include "app/main_dlg.h"
#include "platform/kit/app.h"
#include "platform/inproc_device.h"
#include "platform/kit/shell.h"

#include <gtest/gtest.h>

#include <QPixmap>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mainwnd {

using namespace SOUI;

SOUI::SApplication *main_app();

using kit_input::pump_until;
std::string utf8(const SStringW &text);
// A click in the middle of a visible element.
void press(SOUI::SWindow *w);
// A point on the label of a row's first cell, and a click there.
SOUI::CPoint label_point(SOUI::SFileList *list, int row);
void click_row(SOUI::SFileList *list, int row);
// With RECOVERY_SCREENS_DIR set (scripts/wizard-screenshot.sh), a picture of the
// window as <dir>/<name>.png; nothing otherwise.
void snap(SOUI::SNativeWnd &window, const char *name);
// The same in two steps, for a picture taken while files may not be written: the
// picture (null without RECOVERY_SCREENS_DIR), then saved.
QPixmap grab_snap(SOUI::SNativeWnd &window);
void save_snap(const QPixmap &picture, const char *name);
// Rows as "<cell 0>|<cell 1>|<cell 2>" lines.
std::string rows_dump(SOUI::SFileList *list);

// True when the tests run on an X screen (QT_QPA_PLATFORM=xcb...).
bool on_x_screen();
// Runs one test of this program again on a virtual X screen of its own (xvfb-run, the
// xcb platform); true when it passed there.
bool passes_on_x_screen(const char *test);

// The free-space FAT32 volume as a device served from its image, with copies of some
// of its placed files written into free space far apart, and gates: a read of the
// carving pass that reaches past the first gate not yet open waits until it opens.
// Register it as a drive letter (inproc_device_register) for the disk page to list.
class GatedVolume : public inproc_device {
public:
    GatedVolume(const std::string &image, std::vector<uint64_t> gates);
    ~GatedVolume() override;
    // A file's bytes at an offset (which must hold zeros in the image).
    bool place(uint64_t offset, std::vector<uint8_t> bytes);
    // Bytes that can't be read, as a bad sector: a read that reaches them fails whole.
    void fail(uint64_t offset, uint64_t length);
    bool read(void *buffer, uint32_t count, uint64_t pos, uint32_t *done, uint32_t *error) override;
    bool query(device_query_t query, device_facts_t *facts, uint32_t *error) override;
    uint64_t end() override { return m_size; }

    // The pass waits at the gate that is next to open.
    bool held();
    void open_next();
    void open_all();

private:
    int m_fd;
    uint64_t m_size = 0;
    std::vector<uint64_t> m_gates;
    size_t m_open = 0;
    device_facts_t m_facts;
    std::map<uint64_t, std::vector<uint8_t>> m_placed;
    std::vector<std::pair<uint64_t, uint64_t>> m_bad; // offset, length
    std::mutex m_mx;
    std::condition_variable m_cv;
    bool m_held = false;
};

// A gated volume registered under a device path for as long as it lives; every gate
// opens when it goes, so that no read stays held.
struct RegisteredVolume {
    std::shared_ptr<GatedVolume> volume;
    std::string path;
    RegisteredVolume(std::shared_ptr<GatedVolume> v, std::string device);
    ~RegisteredVolume();
};

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A created, initialised and shown main window over the volumes of `map`
    // (RECOVERY_VOLUMES).
    CMainDlg &open(const std::string &map);
    SOUI::SWindow *find(const wchar_t *name) { return dlg->FindChildByName(name); }
    SOUI::STabCtrl *tab() { return dlg->FindChildByName2<SOUI::STabCtrl>(L"tab_main"); }
    SOUI::SFileList *disks() { return dlg->m_diskHandler.m_pList; }
    // The scan page's tree item of a folder key, or null.
    SOUI::HSTREEITEM tree_item(const std::wstring &key);
    // The disk page's only volume chosen and scanned in the deep mode; the page once the
    // listing is in (the carving pass may go on), or once the scan has ended.
    void scan_deeply();
    void scan_deeply_to_the_end();

    SOUI::ScriptedShell shell;
    SOUI::IShellServices *oldShell = nullptr;
    std::vector<SStringW> kitLog;
    SOUI::KitLogSink oldSink;
    std::unique_ptr<CMainDlg> dlg;
};

} // namespace mainwnd
