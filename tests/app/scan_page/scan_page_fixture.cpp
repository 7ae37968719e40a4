/*
 * Support code shared by the scan-page tests: one kit application built per process, a host window
 * that routes the scan workers' messages to the page's handler, a preview that records its calls,
 * a real scan of the fixture image that runs once and is cached, test files put into and taken out
 * of the global result maps under their mutex, and text dumps and checks of what the tree and rows
 * show. SetUp must run before any page opens, because it builds the application and swaps in the
 * scripted shell. TearDown destroys the page before it clears the selection and shown lists.
 */
#include "scan_page_fixture.h"

#include "app/ansi_text.h"
#include "app/controls/control_classes.h"
#include "app/file_type.h"
#include "app/named_ids.h"
#include "app/program_resources.h"
#include "app/recovery_util.h"
#include "app/result_model.h"
#include "file_recovery/carve/found_file_list.h"
#include "file_recovery/carve/scan_params.h"
#include "file_recovery/tables/part_tables.h"
#include "platform/text_convert.h"
#include "support/mem_disk.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>

using namespace SOUI;

namespace scanpage {

SApplication *page_app()
{
    // A function-local static, so the application and its resource providers are set up on the
    // first call only; every later call returns the same object, which lives until the process
    // ends.
    static SApplication *app = [] {
        auto *a = new SApplication(nullptr, nullptr, L"SOUIHOST");
        RegisterCustomControls(*a);
        a->InitXmlNamedID(namedXmlID, NAMED_ID_COUNT, TRUE);
        a->AddResProvider(CreateProgramResProvider(), nullptr);
        a->AddResProvider(CreateResProvider(QStringLiteral(":/scanpagetest")), L"uidef:xml_init");
        return a;
    }();
    return app;
}

// The sink gets a lambda that reads GetHwnd when it is called, so it yields the handle made by
// Create rather than the one at construction. The handler is given &sink, which works because sink
// is declared before handler and so is built first.
PageWindow::PageWindow(Clock *clock)
    : SHostWnd(L"LAYOUT:XML_TEST_MAIN"), sink([this] { return GetHwnd(); }), handler(&sink, clock)
{
}

BOOL PageWindow::HandleEvent(EventArgs *evt)
{
    return handler.HandleEvent(evt);
}

BOOL PageWindow::ProcessWindowMessage(HWND, UINT msg, WPARAM wp, LPARAM, LRESULT &result, DWORD)
{
    // Only the four scan messages are handled: each sets result to 0 and returns TRUE. Any other
    // message returns FALSE so that the host's own handling sees it.
    switch (msg) {
    case WM_SCAN_START:
        handler.StartScan();
        break;
    case WM_SCAN_LISTING_READY:
        handler.OnListingReady();
        break;
    case WM_SCAN_FOUND_BATCH:
        // The batch arrives as a pointer packed into wp and is passed to OnFoundBatch as it is.
        handler.OnFoundBatch(reinterpret_cast<FoundBatch *>(wp));
        break;
    case WM_SCAN_PROGRESS:
        handler.OnScanProgress();
        break;
    default:
        return FALSE;
    }
    result = 0;
    return TRUE;
}

void RecordingPreview::ShowPreview(const SStringW &name, int category, int64_t size, void *data, int length)
{
    // hasData records only whether a pointer was given, so a non-null buffer of length 0 gives
    // hasData true with empty data. The buffer is released with std::free, so callers must pass
    // memory that free accepts.
    Shown s{name, category, size, data != nullptr, {}};
    if (data != nullptr && length > 0)
        s.data.assign(static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + length);
    std::free(data);
    shown.push_back(std::move(s));
}

void pump_until(const std::function<bool()> &done, int timeout_ms)
{
    kit_input::pump_until(done, timeout_ms);
}

void pump_for(int ms)
{
    // Each pass handles events for at most 5 ms, so the loop can run up to one pass longer than
    // ms.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

std::string utf8(const SStringW &text)
{
    return wide_to_utf8(text);
}

// ---- the scanned volume ----

static ScannedVolume *g_volume = nullptr;

void forget_scanned_volume()
{
    // Clears the cache, so the next scanned_volume call scans the image again.
    delete g_volume;
    g_volume = nullptr;
}

// The tree a whole scan builds, in tree_dump's form: two blanks per level and the tick value in
// brackets, all 0 because nothing is ticked.
const char *const kScannedTree = "G:   (7个文件) [0]\n"
                                 "  Data   (2个文件) [0]\n"
                                 "  Photos   (1个文件) [0]\n"
                                 "  Trash   (1个文件) [0]\n"
                                 "  Work   (2个文件) [0]\n"
                                 "G: 深度扫描结果   (5个文件) [0]\n"
                                 "  其它   (1个文件) [0]\n"
                                 "    fat   (1个文件) [0]\n"
                                 "  图像   (3个文件) [0]\n"
                                 "    jpg   (2个文件) [0]\n"
                                 "    tif   (1个文件) [0]\n"
                                 "  音频   (1个文件) [0]\n"
                                 "    wav   (1个文件) [0]\n";

const ScannedVolume &scanned_volume()
{
    // On the first call it loads the file-type map, maps the image as G: through RECOVERY_VOLUMES,
    // rebuilds the disk list, picks the node whose device is G:, prepares its partition table and
    // scan state, and sets mode 3.
    if (g_volume != nullptr)
        return *g_volume;
    auto *v = new ScannedVolume;
    SetFileTypeMapForTest(LoadFileTypeMapFile(std::string(RECOVERY_SOURCE_DIR) + "/uires/xml/FileType.xml"));
    v->image = testsupport::fixture_image_file("freespace-fat32");
    setenv("RECOVERY_VOLUMES", ("G=" + v->image).c_str(), 1);
    ResetRecoveryState();
    RebuildDiskList();
    for (disk_node_t *node = disk_list; node != nullptr; node = node->next)
        if (std::strcmp(node->disk->device, "\\\\.\\G:") == 0)
            v->disk = node->disk;
    EXPECT_NE(nullptr, v->disk);
    detect_partition_table(v->disk);
    fresh_scan_state(v->disk);
    scan_params.recovery_mode = 3;

    // The scan as the page runs it: its threads, its messages through a window.
    FastClock clock;
    PageWindow w(&clock);
    EXPECT_NE(nullptr, w.Create(nullptr));
    w.handler.BindPage(w.GetRoot());
    w.handler.StartScan();
    // Waiting for the done phase alone is not enough, because the two collectors can still be busy
    // delivering batches afterwards; the wait ends only when both flags are also 0.
    pump_until([] {
        return scan_phase_get(&scan_params) == SCAN_PHASE_DONE && g_bEntryCollectorBusy.load() == 0 &&
               g_bFoundCollectorBusy.load() == 0;
    });
    w.handler.StopScanAndWait();
    run_control_reset(&scan_params);
    // A bar of 100 shows that the page has handled the final progress message, so the text and bar
    // recorded below are the ones from the end of the scan.
    pump_until([&] { return w.handler.m_pProgress->GetValue() == 100; }, 5000);
    v->tree = tree_dump(w.handler.m_pTree);
    v->progressText = utf8(w.handler.m_pProText->GetWindowText());
    v->progressBar = w.handler.m_pProgress->GetValue();
    const std::wstring volume = VolumeName(v->disk->device);
    for (list_head_t *pos = found_file_list_next(&found_file_list); pos != &found_file_list;
         pos = found_file_list_next(pos)) {
        const carved_file_t *f = list_entry(pos, carved_file_t, link);
        // Found files of size 0 are left out, so foundKeys holds one key for each found file with
        // data, in the list's order.
        if (f->size != 0)
            v->foundKeys.push_back(FoundFileKey(volume, f->extension));
    }
    g_volume = v;
    return *v;
}

// ---- files of a test ----

TestFiles::~TestFiles()
{
    // Under the map mutex, each file is taken out of its key's vector, and a key left with nothing
    // is erased so the map looks as it did before. The file is freed even when its key is no
    // longer in the map. Names come from strdup, hence free.
    std::lock_guard<std::mutex> lock(ResultMapMutex());
    for (auto &[key, entry] : m_listed) {
        auto it = g_entryMap.find(key);
        if (it != g_entryMap.end()) {
            std::erase(it->second, entry);
            if (it->second.empty())
                g_entryMap.erase(it);
        }
        std::free(entry->name);
        delete entry;
    }
    for (auto &[key, file] : m_found) {
        auto it = g_foundFileMap.find(key);
        if (it != g_foundFileMap.end()) {
            std::erase(it->second, file);
            if (it->second.empty())
                g_foundFileMap.erase(it);
        }
        delete file;
    }
}

file_entry_t *TestFiles::listed(const std::wstring &key, const std::string &name, uint64_t size, int64_t mtime)
{
    auto *e = new file_entry_t{};
    e->name = strdup(name.c_str());
    e->size = size;
    e->mtime = mtime;
    // The file is recorded in m_listed before it goes into the map, so the destructor can always
    // find it. Repeated keys simply append.
    m_listed.emplace_back(key, e);
    std::lock_guard<std::mutex> lock(ResultMapMutex());
    g_entryMap[key].push_back(e);
    return e;
}

carved_file_t *TestFiles::found(const std::wstring &key, const std::string &name, uint64_t size, uint64_t expected,
                                uint64_t start)
{
    auto *f = new carved_file_t{};
    // The reset comes first so that the fields set below are not overwritten. snprintf cuts a name
    // longer than the name array.
    carved_file_reset(f);
    std::snprintf(f->name, sizeof(f->name), "%s", name.c_str());
    f->size = size;
    f->expected_size = expected;
    f->location.start = start;
    m_found.emplace_back(key, f);
    std::lock_guard<std::mutex> lock(ResultMapMutex());
    g_foundFileMap[key].push_back(f);
    return f;
}

EmptyModel::EmptyModel()
{
    std::lock_guard<std::mutex> lock(ResultMapMutex());
    // Swapping leaves the global maps empty and keeps their contents here. The destructor swaps
    // them back, and whatever the test put into the maps meanwhile goes into these members and is
    // dropped with them. A TestFiles made after this object is destroyed first, so its files are
    // taken out of the emptied maps.
    entries.swap(g_entryMap);
    found.swap(g_foundFileMap);
}

EmptyModel::~EmptyModel()
{
    std::lock_guard<std::mutex> lock(ResultMapMutex());
    entries.swap(g_entryMap);
    found.swap(g_foundFileMap);
}

// ---- what the page shows ----

static void dump_items(STreeCtrl *tree, HSTREEITEM item, int depth, std::string &out)
{
    // Walks the tree depth-first: an item's line comes before its children's lines, which matches
    // the order of kScannedTree.
    for (; item != nullptr; item = tree->GetNextSiblingItem(item)) {
        out += std::string(static_cast<size_t>(depth) * 2, ' ') + utf8(tree->GetItemText(item)) + " [" +
               std::to_string(tree->GetCheckState(item)) + "]\n";
        dump_items(tree, tree->GetChildItem(item), depth + 1, out);
    }
}

std::string tree_dump(STreeCtrl *tree)
{
    std::string out;
    dump_items(tree, tree->GetChildItem(STVI_ROOT), 0, out);
    return out;
}

std::string rows_dump(SFileList *list, int cells)
{
    std::string out;
    // Each row is its tick value, then the first `cells` cells joined by "|"; for example "1
    // a.jpg|12 KB".
    for (int row = 0; row < list->GetItemCount(); row++) {
        out += std::to_string(list->GetCheckState(row)) + " ";
        for (int c = 0; c < cells; c++)
            out += (c ? "|" : "") + utf8(list->GetSubItemText(row, c));
        out += "\n";
    }
    return out;
}

static std::string last_component(const char *name)
{
    // A null name gives "", and the result is the text after the last '/'; for example
    // "图像/jpg/a.jpg" gives "a.jpg".
    std::string s = name != nullptr ? name : "";
    const size_t slash = s.rfind('/');
    return slash == std::string::npos ? s : s.substr(slash + 1);
}

std::string selection_dump()
{
    // Both selection maps are merged under one key ordered by Utf16Less. Names are sorted within
    // each key, and keys left with no names are skipped.
    std::map<std::wstring, std::vector<std::string>, Utf16Less> all;
    for (const auto &[key, files] : g_selEntryMap)
        for (const file_entry_t *e : files)
            all[key].push_back(last_component(e->name));
    for (const auto &[key, files] : g_selFoundFileMap)
        for (const carved_file_t *f : files)
            all[key].push_back(last_component(f->name));
    std::string out;
    for (auto &[key, names] : all) {
        if (names.empty())
            continue;
        std::sort(names.begin(), names.end());
        out += utf8(key) + ":";
        for (size_t i = 0; i < names.size(); i++)
            out += (i ? ", " : " ") + names[i];
        out += "\n";
    }
    return out;
}

HSTREEITEM item_of(CScanHandler &h, const std::wstring &key)
{
    auto it = h.m_pathToItem.find(key);
    return it == h.m_pathToItem.end() ? nullptr : it->second;
}

// The value the selection gives a folder: its own files and its sub-folders.
static int expected_value(CScanHandler &h, HSTREEITEM item)
{
    // A folder's own files give 0 if none are ticked, 1 if all are, and 2 if some are. When both
    // maps hold the key, the found map's size is used as the total. The set drops files listed
    // twice. Example: 3 own files, 1 ticked, and one sub-folder with all ticked gives parts {2,
    // 1}, so the result is 2.
    std::vector<int> parts;
    auto key = h.m_itemToPath.find(item);
    if (key != h.m_itemToPath.end()) {
        size_t total = 0, ticked = 0;
        std::set<const void *> files;
        if (auto e = g_entryMap.find(key->second); e != g_entryMap.end())
            total = e->second.size();
        if (auto f = g_foundFileMap.find(key->second); f != g_foundFileMap.end())
            total = f->second.size();
        if (auto s = g_selEntryMap.find(key->second); s != g_selEntryMap.end())
            files.insert(s->second.begin(), s->second.end());
        if (auto s = g_selFoundFileMap.find(key->second); s != g_selFoundFileMap.end())
            files.insert(s->second.begin(), s->second.end());
        ticked = files.size();
        if (total != 0)
            parts.push_back(ticked == 0 ? 0 : ticked == total ? 1 : 2);
    }
    for (HSTREEITEM c = h.m_pTree->GetChildItem(item); c != nullptr; c = h.m_pTree->GetNextSiblingItem(c))
        parts.push_back(expected_value(h, c));
    bool all1 = true, all0 = true;
    for (int p : parts) {
        all1 = all1 && p == 1;
        all0 = all0 && p == 0;
    }
    // No parts, or all parts 0, gives 0; all parts 1 gives 1; any mix gives 2.
    return parts.empty() || all0 ? 0 : all1 ? 1 : 2;
}

static void expect_tree_values(CScanHandler &h, HSTREEITEM item)
{
    for (; item != nullptr; item = h.m_pTree->GetNextSiblingItem(item)) {
        EXPECT_EQ(expected_value(h, item), h.m_pTree->GetCheckState(item)) << utf8(h.m_pTree->GetItemText(item));
        expect_tree_values(h, h.m_pTree->GetChildItem(item));
    }
}

void expect_ticks_show_selection(CScanHandler &h)
{
    // First the tree values, then the rows. Sub-folder rows come first, one for each child item,
    // and each is ticked when its item's value is non-zero. Then come the shown entries and the
    // shown found files, each ticked exactly when it is in the shown folder's selection. The
    // number of rows counted must equal the list's count.
    expect_tree_values(h, h.m_pTree->GetChildItem(STVI_ROOT));
    // The rows of the folder shown.
    HSTREEITEM shown = h.m_pTree->GetSelectedItem();
    int row = 0;
    for (HSTREEITEM c = h.m_pTree->GetChildItem(shown); c != nullptr; c = h.m_pTree->GetNextSiblingItem(c), row++)
        EXPECT_EQ(h.m_pTree->GetCheckState(c) != 0 ? 1 : 0, h.m_pFileList->GetCheckState(row)) << "folder row " << row;
    auto key = h.m_itemToPath.find(shown);
    std::set<const void *> selected;
    if (key != h.m_itemToPath.end()) {
        if (auto s = g_selEntryMap.find(key->second); s != g_selEntryMap.end())
            selected.insert(s->second.begin(), s->second.end());
        if (auto s = g_selFoundFileMap.find(key->second); s != g_selFoundFileMap.end())
            selected.insert(s->second.begin(), s->second.end());
    }
    for (size_t i = 0; i < g_shownEntries.size(); i++, row++)
        EXPECT_EQ(selected.count(g_shownEntries[i]) ? 1 : 0, h.m_pFileList->GetCheckState(row)) << "row " << row;
    for (size_t i = 0; i < g_shownFoundFiles.size(); i++, row++)
        EXPECT_EQ(selected.count(g_shownFoundFiles[i]) ? 1 : 0, h.m_pFileList->GetCheckState(row)) << "row " << row;
    EXPECT_EQ(row, h.m_pFileList->GetItemCount());
    size_t total = 0;
    for (const auto &kv : g_selEntryMap)
        total += kv.second.size();
    for (const auto &kv : g_selFoundFileMap)
        total += kv.second.size();
    // The guide text counts every selected file under all keys, not only those of the folder
    // shown.
    EXPECT_EQ("您已勾选文件数：" + std::to_string(total) + "个", utf8(h.m_pGuideText->GetWindowText()));
}

// ---- the fixture ----

void ScanPageTest::SetUp()
{
    // The application has to exist before any window is created. The current shell is kept so that
    // TearDown can restore it.
    page_app();
    oldShell = SetShellServices(&shell);
    g_selEntryMap.clear();
    g_selFoundFileMap.clear();
}

void ScanPageTest::TearDown()
{
    page.reset();
    g_selEntryMap.clear();
    g_selFoundFileMap.clear();
    g_shownEntries.clear();
    g_shownFoundFiles.clear();
    // When the old shell was the Qt default, nullptr is passed instead of it.
    SetShellServices(oldShell == QtShellServices() ? nullptr : oldShell);
}

PageWindow &ScanPageTest::open_page(Clock *clock)
{
    // Assigning to page destroys any page that is already open.
    page = std::make_unique<PageWindow>(clock);
    EXPECT_NE(nullptr, page->Create(nullptr));
    page->handler.BindPage(page->GetRoot());
    page->handler.m_pPreviewDlg = &preview;
    page->ShowWindow(SW_SHOWNORMAL);
    kit_input::settle();
    return *page;
}

PageWindow &ScanPageTest::open_scanned_page(Clock *clock)
{
    // This may first run the whole scan with its own window. The started and running flags are set
    // before the listing and then one batch with every found key, as the collector's messages
    // would deliver them.
    const ScannedVolume &v = scanned_volume();
    PageWindow &w = open_page(clock);
    w.handler.m_scanStarted = 1;
    w.handler.m_running = 1;
    w.handler.OnListingReady();
    w.handler.OnFoundBatch(new FoundBatch(v.foundKeys));
    kit_input::settle();
    return w;
}

CPoint ScanPageTest::box_point(int row)
{
    SFileList *list = page->handler.m_pFileList;
    CRect r = list->GetSubItemRect(row, 0);
    // The sub-item is scanned from left to right for the first x whose hit test gives 1 (the box),
    // and the point returned is 3 pixels to its right at the row's vertical middle. If no x
    // matches, the test fails and (0, 0) is returned.
    for (int x = r.left; x < r.right; x++)
        if (list->HitCheckBox(row, CPoint(x, (r.top + r.bottom) / 2)) == 1)
            return CPoint(x + 3, (r.top + r.bottom) / 2);
    ADD_FAILURE() << "no check box on row " << row;
    return CPoint();
}

CPoint ScanPageTest::label_point(int row)
{
    SFileList *list = page->handler.m_pFileList;
    CRect r = list->GetSubItemRect(row, 0);
    // The same scan as box_point, but it looks for a hit value of 2 (the label).
    for (int x = r.left; x < r.right; x++)
        if (list->HitCheckBox(row, CPoint(x, (r.top + r.bottom) / 2)) == 2)
            return CPoint(x + 3, (r.top + r.bottom) / 2);
    ADD_FAILURE() << "no label on row " << row;
    return CPoint();
}

void ScanPageTest::click_box(int row)
{
    kit_input::click(page->handler.m_pFileList, box_point(row));
}

void ScanPageTest::click_label(int row)
{
    kit_input::click(page->handler.m_pFileList, label_point(row));
}

void ScanPageTest::double_click_box(int row)
{
    kit_input::double_click(page->handler.m_pFileList, box_point(row));
}

void ScanPageTest::double_click_label(int row)
{
    kit_input::double_click(page->handler.m_pFileList, label_point(row));
}

} // namespace scanpage
