#pragma once
// The scan page's handler: the folder tree built from the collector's messages, the
// file list of the folder shown, the ticks that form the selection the recover button
// exports, the preview of a double-clicked file, the progress display, pause, back and
// recover, and the start and stop of a scan's threads.
//
// Sources by purpose: scan_handler.cpp (binding, event routing, start and stop),
// scan_handler_tree.cpp (tree items, counts, tree ticks), scan_handler_rows.cpp (rows,
// row ticks, preview), scan_handler_progress.cpp (progress, pause),
// scan_handler_buttons.cpp (back, recover).
//
// One source of truth for ticks: the selection maps (g_selEntryMap, g_selFoundFileMap)
// are what is exported and counted; the ticks shown in the tree and the rows are
// derived from them after every change.
//
// No wait here blocks the window: a preview is read off the user-interface thread, and
// the stop of a scan waits serving the windows (the default StopWaiter). While the
// export dialog runs, the main window it is modal to takes no input, and the page's
// buttons and ticks do nothing should anything reach them.
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/controls/file_list.h"
#include "app/preview_reader.h"
#include "app/preview_window.h"
#include "app/scan_messages.h"
#include "app/scan_workers.h"
#include "app/worker_env.h"
#include "platform/kit/controls.h"
#include "platform/kit/sstring.h"
#include "platform/kit/tree.h"

// Tick values of a folder item (the tree's three-state check value).
enum : int {
    TICK_NONE = 0,
    TICK_ALL = 1,
    TICK_PART = 2,
};

class CScanHandler {
public:
    // mainWindow receives the workers' messages; mainWindowHandle, when given, is the
    // window the scan start flashes.
    CScanHandler(MessageSink *mainWindow, Clock *clock = &SystemClock(), StopWaiter waiter = DefaultStopWaiter(),
                 std::function<HWND()> mainWindowHandle = nullptr);
    // Stops a running scan and waits for its threads.
    virtual ~CScanHandler();
    CScanHandler(const CScanHandler &) = delete;
    CScanHandler &operator=(const CScanHandler &) = delete;

    // Finds the page's elements under the main window's root: "page_scan" with its
    // tree (emptied), file list, progress bar, texts and buttons (the back button is
    // hidden), and "tab_main", whose mode page the back button shows.
    void BindPage(SOUI::SWindow *root);

    // Events of the page's elements (others answer FALSE).
    virtual BOOL HandleEvent(SOUI::EventArgs *evt);

    // WM_SCAN_START: resets the page's counters and starts the three threads.
    void StartScan();
    // Stops the scan, gives up a preview's read, and waits (through the StopWaiter)
    // until the scan thread, both collector steps, the ticker and every preview read
    // have ended; the shared lists may be cleared after it returns.
    void StopScanAndWait();
    // True while a thread of the last scan or of a preview's read has not been joined.
    bool ThreadsAlive() const;
    // Gives up the preview's read in hand, if any, and hides the window that was
    // waiting for it.
    void AbandonPreview();
    // True while the export dialog runs.
    bool Exporting() const { return m_exporting; }
    // True once the thread of every preview read, given up or not, has ended.
    bool PreviewReadsEnded() const { return m_preview.AllEnded(); }

    // The workers' messages, as the main window routes them.
    void OnListingReady();
    void OnFoundBatch(FoundBatch *batch); // frees the batch
    void OnScanProgress();

    // The page's buttons.
    void OnBtnPause();
    void OnBtnBack();
    void OnBtnRecover();

    // Tree and rows.
    void ShowFolder();
    void OnFileListClick(int row);
    void OnFileListDbClick(int row);
    void OnTreeCheckChanged(SOUI::HSTREEITEM item);
    SOUI::HSTREEITEM AddFolderPath(const std::wstring &key, int count);
    void UpdateTreeItemCount(SOUI::HSTREEITEM item, int n);
    void SelectFolderTree(SOUI::HSTREEITEM item, int value);
    void SyncFolderSelection(const std::wstring &key);
    void UpdateSelectedCount();

    // The scan thread's body (ScanThreadProc); replaceable for tests.
    std::function<void()> m_scanBody;

    // Page elements, bound by BindPage (or by hand); unbound ones are left alone.
    SOUI::SWindow *m_pPage = nullptr;
    SOUI::SWindow *m_pRoot = nullptr;
    IPreviewWindow *m_pPreviewDlg = nullptr; // the main window's preview dialog
    SOUI::SProgress *m_pProgress = nullptr;
    SOUI::SWindow *m_pBtnPause = nullptr;
    SOUI::SFileList *m_pFileList = nullptr;
    SOUI::STreeCtrl *m_pTree = nullptr;
    SOUI::SWindow *m_pGuideText = nullptr;
    SOUI::SWindow *m_pProText = nullptr;
    SOUI::SWindow *m_pBtnBack = nullptr;
    SOUI::STabCtrl *m_pTab = nullptr;

    // Every tree item has exactly one entry in each.
    std::map<std::wstring, SOUI::HSTREEITEM> m_pathToItem;
    std::map<SOUI::HSTREEITEM, std::wstring> m_itemToPath;
    // Row -> tick (non-zero: ticked) of the file rows of the folder shown.
    std::map<int, int> m_shownTicks;
    int m_shownState = TICK_NONE; // tick value of the folder shown
    int m_tickedRows = 0;         // ticked file rows of the folder shown
    int m_fileRows = 0;           // file rows of the folder shown
    int m_folderRows = 0;         // sub-folder rows at the top of the list
    int m_tickedTotal = 0;        // files in both selection maps
    SStringW m_exportRoot;
    SStringW m_lastFolder;        // the destination chosen last in this run
    int m_filesFound = 0;         // files counted into the tree
    int m_running = 0;            // 1 scanning, 0 paused by the user
    uint64_t m_pauseStart = 0;    // seconds, at the last pause
    int m_pausedSeconds = 0;      // seconds paused in this scan
    int m_scanStarted = 0;        // 1 from the scan start until the page is left

private:
    // Tree ticks derived from the selection: a folder is 1 when its own files and
    // every sub-folder are all ticked, 0 when none is, else 2.
    int FolderTickValue(SOUI::HSTREEITEM item);
    // Sets the items and each of their ancestors to the value the selection gives.
    void RefreshTicksUpward(SOUI::HSTREEITEM item);
    void RefreshTicksUpward(const std::vector<SOUI::HSTREEITEM> &items);
    // The item's key, or null when the item has none.
    const std::wstring *KeyOf(SOUI::HSTREEITEM item) const;
    // The whole folder of a key into its selection (its files as the model has them now).
    void SelectWholeFolder(const std::wstring &key);
    // AddFolderPath; the listing adds without scrolling to each item (it collapses them).
    SOUI::HSTREEITEM AddFolder(const std::wstring &key, int count, bool ensureVisible);
    int FileIcon(const std::wstring &name);
    int FolderIcon(const std::wstring &name);
    void PreviewRow(int row);
    // A preview's bytes have come: shown, or "没有预览" when none could be read.
    void ShowPreviewData(const SStringW &name, int category, int64_t size, void *data, int length);
    // Shows, flashes and brings forward the preview window.
    void RaisePreview();
    // Back to the page as it is before a scan: bar, texts, tree, list, keys.
    void ResetPage();
    // The text of an ended scan, with the count as it is now.
    void ShowDoneText();
    HWND PageHwnd() const;

    // True while the export dialog is up: the export worker reads the selection maps
    // then, so arrivals leave them alone.
    bool m_exporting = false;
    // The elapsed time the ended scan's text shows; empty until the scan has ended.
    SStringW m_doneElapsedText;
    // The folder shown and its sub-folder rows (row -> item), by row, not by text.
    SOUI::HSTREEITEM m_shownItem = nullptr;
    std::wstring m_shownKey;
    std::vector<SOUI::HSTREEITEM> m_folderRowItems;
    // The last click on a row and whether it changed a tick: a double-click puts that
    // change back.
    int m_lastClickRow = -1;
    bool m_lastClickChanged = false;
    // Shell icon indexes: per file extension and per folder name.
    std::unordered_map<std::wstring, int> m_fileIcons;
    std::unordered_map<std::wstring, int> m_folderIcons;

    // The preview's read off the user-interface thread, and the row it reads.
    CPreviewReader m_preview;
    int m_previewRow = -1;

    MessageSink *m_sink;
    Clock *m_clock;
    StopWaiter m_waiter;
    std::function<HWND()> m_mainWindowHandle;
    WorkerThread m_scanThread;
    WorkerThread m_collectorThread;
    WorkerThread m_progressThread;
};
