#pragma once
// The scan page in a host window as the main window holds it (the real layout
// "XML_page_scan" inside "page_scan" of "tab_main", the workers' messages routed to the
// page's handler), a scripted shell for boxes, browser and shell calls, a preview
// window that records what it is given, and a model filled by a real scan of the
// freespace-fat32 fixture mapped as G: (mode 3).
#include "support/kit_input.h"
#include "support/modal_driver.h"
#include "support/scan_state.h"

#include "app/preview_window.h"
#include "app/result_model.h"
#include "app/scan_handler.h"
#include "file_recovery/disk/disk.h"
#include "platform/kit/app.h"
#include "platform/kit/shell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace scanpage {

using namespace SOUI;

// The kit application with the program's classes, named ids and resources, and the
// tests' UI definition (the icon skin).
SOUI::SApplication *page_app();

// Time that only moves when a test says so (sleeps move it too).
struct ManualClock : Clock {
    std::atomic<int64_t> now{1000000};
    int64_t NowSeconds() override { return now.load(); }
    void SleepMs(uint32_t ms) override { now += ms / 1000; }
};

// Real threads, quick time: one real millisecond is a second.
struct FastClock : Clock {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    int64_t NowSeconds() override
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    }
    void SleepMs(uint32_t n) override { std::this_thread::sleep_for(std::chrono::microseconds(n)); }
};

// The main window as far as the scan page goes.
struct PageWindow : SOUI::SHostWnd {
    explicit PageWindow(Clock *clock);
    WindowMessageSink sink;
    CScanHandler handler;
    BOOL HandleEvent(SOUI::EventArgs *evt) override;
    BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT &result, DWORD id) override;
};

// A preview window that keeps a copy of what each preview was given.
struct RecordingPreview : IPreviewWindow {
    struct Shown {
        SStringW name;
        int category;
        int64_t size; // the title's figure
        bool hasData;
        std::vector<uint8_t> data;
    };
    std::vector<Shown> shown;
    std::vector<SStringW> messages;
    void ShowPreview(const SStringW &name, int category, int64_t size, void *data, int length) override;
    void ShowMessagePage(const SStringW &message) override { messages.push_back(message); }
    HWND PreviewWindow() const override { return nullptr; }
};

// Handles events until done() holds (a failure after timeout_ms).
void pump_until(const std::function<bool()> &done, int timeout_ms = 120000);
// Handles events for a while.
void pump_for(int ms);

// The fixture volume after a real scan of it: the engine lists and the result maps
// hold its files. Scanned once; again after forget_scanned_volume.
struct ScannedVolume {
    disk_dev_t *disk = nullptr;
    std::string image;             // the image file behind G:
    std::string tree;              // tree_dump of the tree the scan's own messages built
    std::string progressText;      // the progress text when the scan had ended
    int progressBar = 0;
    std::vector<std::wstring> foundKeys; // one per found file, in the list's order
};
const ScannedVolume &scanned_volume();
void forget_scanned_volume();
// The tree a whole scan of the volume builds.
extern const char *const kScannedTree;
using testsupport::fresh_scan_state;

// Files a test owns, filed into the result maps under the keys it gives; taken out of
// the maps again (and freed) when it goes.
struct TestFiles {
    TestFiles() = default;
    TestFiles(const TestFiles &) = delete;
    TestFiles &operator=(const TestFiles &) = delete;
    ~TestFiles();
    file_entry_t *listed(const std::wstring &key, const std::string &name, uint64_t size, int64_t mtime = 0);
    carved_file_t *found(const std::wstring &key, const std::string &name, uint64_t size, uint64_t expected = 0,
                         uint64_t start = 0);

private:
    std::vector<std::pair<std::wstring, file_entry_t *>> m_listed;
    std::vector<std::pair<std::wstring, carved_file_t *>> m_found;
};

// The result maps emptied for a test's own files; what they held comes back when it goes.
struct EmptyModel {
    EmptyModel();
    ~EmptyModel();
    EntryMap entries;
    FoundFileMap found;
};

// Texts of what the page shows, in UTF-8.
// The tree: one line per item, two blanks per level, "<text> [<tick value>]".
std::string tree_dump(SOUI::STreeCtrl *tree);
// The rows: "<tick> <cell 0>|<cell 1>|..." for the first `cells` cells.
std::string rows_dump(SOUI::SFileList *list, int cells = 1);
// The selection maps: "<key>: <name>, <name>" per key with files, keys in order.
std::string selection_dump();
std::string utf8(const SStringW &text);

// The tree item of a key, or null.
SOUI::HSTREEITEM item_of(CScanHandler &h, const std::wstring &key);

// Checks that tree, rows and count show the selection: each folder's value is what its
// own files in the selection and its sub-folders give, each row is ticked exactly when
// its file (or sub-folder) is, and the ticked count is the selection's size.
void expect_ticks_show_selection(CScanHandler &h);

class ScanPageTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A shown page window (its handler bound to the page, the recording preview set).
    PageWindow &open_page(Clock *clock);
    // The page's tree and rows from the scanned volume's model, as the collector's
    // messages build them (the listing, then one batch of every found file's key).
    PageWindow &open_scanned_page(Clock *clock);

    // Clicks on a row's check box or on its label.
    void click_box(int row);
    void click_label(int row);
    void double_click_box(int row);
    void double_click_label(int row);
    SOUI::CPoint box_point(int row);
    SOUI::CPoint label_point(int row);

    SOUI::ScriptedShell shell;
    SOUI::IShellServices *oldShell = nullptr;
    RecordingPreview preview;
    FastClock fastClock;
    std::unique_ptr<PageWindow> page;
};

} // namespace scanpage
