// The scan page's file list: the rows of the folder shown (its sub-folders, then its
// files), their ticks, the ticked count, and the preview of a double-clicked file.
#include "app/scan_handler.h"

#include "app/ansi_text.h"
#include "app/file_type.h"
#include "app/format_msg_dlg.h"
#include "app/preview_read.h"
#include "app/result_model.h"

#include <cstdlib>
#include <cwctype>
#include <mutex>
#include <unordered_set>

using namespace SOUI;

// The folder icon of the sub-folder rows: the shell's icon of an ordinary folder.
#define FOLDER_ROW_ICON_NAME L"P:\\Web"

int CScanHandler::FileIcon(const std::wstring &name)
{
    // The shell gives a name's icon by its extension: one question per extension.
    const size_t dot = name.rfind(L'.');
    std::wstring ext = dot == std::wstring::npos ? std::wstring() : name.substr(dot + 1);
    for (wchar_t &c : ext)
        c = static_cast<wchar_t>(std::towlower(c));
    auto it = m_fileIcons.find(ext);
    if (it != m_fileIcons.end())
        return it->second;
    const int index = GetFileIconIndex(name.c_str());
    m_fileIcons.emplace(ext, index);
    return index;
}

// A found file's size as the page shows it: its expected size when one is set.
static uint64_t FoundFileShownSize(const carved_file_t *found)
{
    return found->expected_size != 0 ? found->expected_size : found->size;
}

// The last component of an engine name, as the user interface shows it.
static std::wstring shown_name(const char *name)
{
    std::wstring wide = AnsiToWide(name != nullptr ? name : "");
    const size_t slash = wide.rfind(L'/');
    return slash == std::wstring::npos ? wide : wide.substr(slash + 1);
}

void CScanHandler::ShowFolder()
{
    if (m_pFileList == nullptr || m_pTree == nullptr)
        return;
    m_pFileList->DeleteAllItems();
    g_shownEntries.clear();
    g_shownFoundFiles.clear();
    m_folderRows = 0;
    m_folderRowItems.clear();
    m_shownTicks.clear();
    m_tickedRows = 0;
    m_fileRows = 0;
    m_shownItem = nullptr;
    m_shownKey.clear();
    m_lastClickRow = -1;
    m_lastClickChanged = false;

    HSTREEITEM item = m_pTree->GetSelectedItem();
    const std::wstring *key = KeyOf(item);
    if (key == nullptr)
        return;
    m_shownItem = item;
    m_shownKey = *key;
    m_shownState = m_pTree->GetCheckState(item);

    const int folderIcon = FolderIcon(FOLDER_ROW_ICON_NAME);
    for (HSTREEITEM child = m_pTree->GetChildItem(item); child != nullptr; child = m_pTree->GetNextSiblingItem(child)) {
        const int row = m_pFileList->InsertItem(-1, m_pTree->GetItemText(child).c_str(), folderIcon);
        m_pFileList->SetCheckState(row, m_pTree->GetCheckState(child) != TICK_NONE ? 1 : 0);
        m_folderRowItems.push_back(child);
    }
    m_folderRows = static_cast<int>(m_folderRowItems.size());

    {
        std::lock_guard<std::mutex> lock(ResultMapMutex());
        auto e = g_entryMap.find(m_shownKey);
        auto f = g_foundFileMap.find(m_shownKey);
        if (e != g_entryMap.end())
            g_shownEntries = e->second;
        else if (f != g_foundFileMap.end())
            g_shownFoundFiles = f->second;
    }
    const bool listed = !g_shownEntries.empty();
    m_fileRows = static_cast<int>(listed ? g_shownEntries.size() : g_shownFoundFiles.size());
    if (m_fileRows == 0)
        return;

    // The rows ticked are the files of the selection. A fully ticked folder holds all
    // its files, also those that arrived since it was ticked.
    std::unordered_set<const void *> ticked;
    bool all = false;
    if (m_shownState == TICK_ALL) {
        SelectWholeFolder(m_shownKey);
        all = true;
    } else if (listed) {
        auto s = g_selEntryMap.find(m_shownKey);
        if (s != g_selEntryMap.end())
            ticked.insert(s->second.begin(), s->second.end());
    } else {
        auto s = g_selFoundFileMap.find(m_shownKey);
        if (s != g_selFoundFileMap.end())
            ticked.insert(s->second.begin(), s->second.end());
    }

    for (int i = 0; i < m_fileRows; i++) {
        const int row = m_folderRows + i;
        const void *file;
        std::wstring name;
        SStringW time, size;
        if (listed) {
            const file_entry_t *entry = g_shownEntries[static_cast<size_t>(i)];
            file = entry;
            name = shown_name(entry->name);
            time = FormatFileTime(entry->mtime);
            size = FormatFileSize(static_cast<int64_t>(entry->size));
        } else {
            const carved_file_t *found = g_shownFoundFiles[static_cast<size_t>(i)];
            file = found;
            name = shown_name(found->name);
            size = FormatFileSize(static_cast<int64_t>(FoundFileShownSize(found)));
        }
        m_pFileList->InsertItem(-1, name.c_str(), FileIcon(name));
        m_pFileList->SetSubItemText(row, 1, time.c_str());
        m_pFileList->SetSubItemText(row, 2, size.c_str());
        m_pFileList->SetSubItemText(row, 3, L"预览");
        if (all || ticked.count(file) != 0) {
            m_pFileList->SetCheckState(row, 1);
            m_shownTicks[row] = 1;
            m_tickedRows++;
        }
    }
    if (all)
        UpdateSelectedCount();
}

// The files of the ticked rows, in row order (row - folderRows indexes the shown files).
template <class T>
static std::vector<T *> ticked_files(const std::map<int, int> &ticks, int folderRows, const std::vector<T *> &shown)
{
    std::vector<T *> files;
    for (const auto &[row, tick] : ticks) {
        const size_t i = static_cast<size_t>(row - folderRows);
        if (tick != 0 && row >= folderRows && i < shown.size())
            files.push_back(shown[i]);
    }
    return files;
}

void CScanHandler::SyncFolderSelection(const std::wstring &key)
{
    // The key stays, with an empty vector when no row is ticked.
    if (g_shownEntries.empty())
        g_selFoundFileMap[key] = ticked_files(m_shownTicks, m_folderRows, g_shownFoundFiles);
    else
        g_selEntryMap[key] = ticked_files(m_shownTicks, m_folderRows, g_shownEntries);
}

void CScanHandler::UpdateSelectedCount()
{
    size_t total = 0;
    for (const auto &kv : g_selEntryMap)
        total += kv.second.size();
    for (const auto &kv : g_selFoundFileMap)
        total += kv.second.size();
    m_tickedTotal = total > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(total);
    if (m_pGuideText != nullptr) {
        SStringW text;
        text.Format(L"您已勾选文件数：%d个", m_tickedTotal);
        m_pGuideText->SetWindowText(text.c_str());
    }
}

void CScanHandler::OnFileListClick(int row)
{
    // Another row chosen: the preview's read of the last one is given up.
    if (row != m_previewRow)
        AbandonPreview();
    m_lastClickRow = row;
    m_lastClickChanged = false;
    if (m_pFileList == nullptr || m_pTree == nullptr || m_shownItem == nullptr || row < 0 ||
        row >= m_pFileList->GetItemCount())
        return;
    if (m_exporting) {
        // The export reads the selection as it was: the row's box shows it again.
        auto shown = m_shownTicks.find(row);
        const bool ticked = row < m_folderRows
                                ? m_pTree->GetCheckState(m_folderRowItems[static_cast<size_t>(row)]) != TICK_NONE
                                : shown != m_shownTicks.end() && shown->second != 0;
        m_pFileList->SetCheckState(row, ticked ? 1 : 0);
        return;
    }
    const int a = m_pFileList->GetCheckState(row) != 0 ? 1 : 0;
    if (row < m_folderRows) {
        // The whole sub-folder, when its box changed (a click on the label leaves it).
        HSTREEITEM child = m_folderRowItems[static_cast<size_t>(row)];
        if (a == (m_pTree->GetCheckState(child) != TICK_NONE ? 1 : 0))
            return;
        m_pTree->SetCheckState(child, a);
        SelectFolderTree(child, a);
        RefreshTicksUpward(m_shownItem);
        UpdateSelectedCount();
        m_lastClickChanged = true;
        return;
    }
    auto it = m_shownTicks.find(row);
    const int had = it != m_shownTicks.end() && it->second != 0 ? 1 : 0;
    if (had == a)
        return;
    if (a != 0) {
        m_shownTicks[row] = 1;
        m_tickedRows++;
    } else {
        m_shownTicks.erase(row);
        m_tickedRows--;
    }
    SyncFolderSelection(m_shownKey);
    // The folder is 1 only when its sub-folders are all ticked too; none is ticked here.
    RefreshTicksUpward(m_shownItem);
    UpdateSelectedCount();
    m_lastClickChanged = true;
}

void CScanHandler::OnTreeCheckChanged(HSTREEITEM item)
{
    if (m_pTree == nullptr || item == nullptr)
        return;
    if (m_exporting) {
        // The export reads the selection as it was: the ticks of the folder, of every
        // folder below it and above it show it again.
        std::vector<HSTREEITEM> below{item};
        for (size_t i = 0; i < below.size(); i++)
            for (HSTREEITEM c = m_pTree->GetChildItem(below[i]); c != nullptr; c = m_pTree->GetNextSiblingItem(c))
                below.push_back(c);
        RefreshTicksUpward(below);
        return;
    }
    const int value = m_pTree->GetCheckState(item) != TICK_NONE ? 1 : 0;
    SelectFolderTree(item, value);
    RefreshTicksUpward(item);
    // The rows shown may lie in the folder that changed.
    ShowFolder();
    UpdateSelectedCount();
}

void CScanHandler::OnFileListDbClick(int row)
{
    if (m_pFileList == nullptr || m_pTree == nullptr)
        return;
    // The first click of the double-click changed no more than its own box: put that
    // back through the same road, so ticks and selection are as before.
    if (row >= 0 && row == m_lastClickRow && m_lastClickChanged && row < m_pFileList->GetItemCount()) {
        m_pFileList->SetCheckState(row, m_pFileList->GetCheckState(row) != 0 ? 0 : 1);
        OnFileListClick(row);
    }
    m_lastClickRow = -1;
    m_lastClickChanged = false;
    if (row < 0 || row >= m_pFileList->GetItemCount())
        return;
    if (row < m_folderRows) {
        HSTREEITEM child = m_folderRowItems[static_cast<size_t>(row)];
        m_pTree->SelectItem(child); // the selection change shows it
        m_pTree->Expand(child, TVE_EXPAND);
        return;
    }
    PreviewRow(row);
}

void CScanHandler::PreviewRow(int row)
{
    if (m_pPreviewDlg == nullptr || m_exporting)
        return;
    const size_t i = static_cast<size_t>(row - m_folderRows);
    SStringW name = m_pFileList->GetItemText(row);
    name.Trim();
    int category = 0;
    int64_t size = 0; // the figure the row shows
    const file_entry_t *entry = nullptr;
    const carved_file_t *found = nullptr;
    if (i < g_shownEntries.size()) {
        entry = g_shownEntries[i];
        size = static_cast<int64_t>(entry->size);
        if (entry->size < PREVIEW_SIZE_LIMIT)
            category = GetFileType(name, CATEGORY_BY_NAME);
    } else if (i < g_shownFoundFiles.size()) {
        found = g_shownFoundFiles[i];
        // The row's figure: the expected size when there is one.
        size = static_cast<int64_t>(FoundFileShownSize(found));
        if (found->size < PREVIEW_SIZE_LIMIT)
            category = GetFileType(name, CATEGORY_BY_NAME);
    } else {
        return;
    }
    // A read in hand gives way to this one (the window shows this file from now on).
    m_preview.Abandon();
    m_previewRow = -1;
    if (category != FILE_CATEGORY_GRAPHICS && category != FILE_CATEGORY_DOCUMENT) {
        // Nothing to read.
        m_pPreviewDlg->ShowPreview(name, category, size, nullptr, 0);
        RaisePreview();
        return;
    }
    // The window says the file is being read; the bytes come from a thread of their
    // own, and the window is served meanwhile.
    m_pPreviewDlg->ShowReading(name, size);
    RaisePreview();
    m_previewRow = row;
    auto done = [this, name, category, size](void *data, int length) {
        m_previewRow = -1;
        ShowPreviewData(name, category, size, data, length);
    };
    if (entry != nullptr)
        m_preview.ReadListed(entry, done);
    else
        m_preview.ReadFound(found, done);
}

void CScanHandler::ShowPreviewData(const SStringW &name, int category, int64_t size, void *data, int length)
{
    if (m_pPreviewDlg == nullptr) {
        std::free(data);
        return;
    }
    const bool failed = data == nullptr;
    m_pPreviewDlg->ShowPreview(name, category, size, data, length);
    // No bytes for a picture or a text: never an empty text as if it were the file.
    if (failed)
        m_pPreviewDlg->ShowMessagePage(g_strPreviewNone);
}

void CScanHandler::RaisePreview()
{
    if (HWND hwnd = m_pPreviewDlg->PreviewWindow()) {
        ShowWindow(hwnd, SW_SHOWDEFAULT);
        FlashWindow(hwnd, TRUE);
        SetForegroundWindow(hwnd);
    }
}
