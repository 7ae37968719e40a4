// The scan page's folder tree: items with their file counts, built from the listing
// and from the batches of found files, and the tree's ticks as the selection gives them.
#include "app/scan_handler.h"

#include "app/file_type.h"
#include "app/result_model.h"

#include <algorithm>
#include <mutex>

using namespace SOUI;

static SStringW count_suffix(int count)
{
    SStringW suffix;
    suffix.Format(L"   (%d个文件)", count);
    return suffix;
}

const std::wstring *CScanHandler::KeyOf(HSTREEITEM item) const
{
    auto it = m_itemToPath.find(item);
    return it == m_itemToPath.end() ? nullptr : &it->second;
}

int CScanHandler::FolderIcon(const std::wstring &name)
{
    auto it = m_folderIcons.find(name);
    if (it != m_folderIcons.end())
        return it->second;
    const int index = GetFolderIconIndex(name.c_str());
    m_folderIcons.emplace(name, index);
    return index;
}

HSTREEITEM CScanHandler::AddFolderPath(const std::wstring &key, int count)
{
    return AddFolder(key, count, true);
}

HSTREEITEM CScanHandler::AddFolder(const std::wstring &key, int count, bool ensureVisible)
{
    if (m_pTree == nullptr)
        return nullptr;
    auto existing = m_pathToItem.find(key);
    if (existing != m_pathToItem.end()) {
        // Made before as the parent of another folder: its files count now.
        UpdateTreeItemCount(existing->second, count);
        return existing->second;
    }
    const SStringW suffix = count_suffix(count);
    HSTREEITEM item;
    const size_t slash = key.rfind(L'/');
    if (slash != std::wstring::npos) {
        const std::wstring name = key.substr(slash + 1);
        const std::wstring parentKey = key.substr(0, slash);
        HSTREEITEM parent;
        auto p = m_pathToItem.find(parentKey);
        if (p != m_pathToItem.end()) {
            parent = p->second;
            UpdateTreeItemCount(parent, count);
        } else {
            parent = AddFolder(parentKey, count, ensureVisible);
        }
        const int icon = FolderIcon(name);
        item = m_pTree->InsertItem((name + suffix).c_str(), icon, icon, count, parent, STVI_LAST,
                                   ensureVisible ? TRUE : FALSE);
    } else {
        // A volume name, or a volume name with " 深度扫描结果": the drive's icon.
        const int icon = FolderIcon(key.size() > 2 ? key.substr(0, 2) : key);
        item = m_pTree->InsertItem((key + suffix).c_str(), icon, icon, count, STVI_ROOT, STVI_LAST,
                                   ensureVisible ? TRUE : FALSE);
    }
    m_pathToItem[key] = item;
    m_itemToPath[item] = key;
    return item;
}

void CScanHandler::UpdateTreeItemCount(HSTREEITEM item, int n)
{
    if (m_pTree == nullptr || item == nullptr)
        return;
    // The count is a sum over the folder and everything below it.
    if (HSTREEITEM parent = m_pTree->GetParentItem(item))
        UpdateTreeItemCount(parent, n);
    const int count = static_cast<int>(m_pTree->GetItemData(item)) + n;
    SStringW text = m_pTree->GetItemText(item);
    // The suffix is the last "(" of the text, whatever the name holds.
    const size_t open = text.rfind(L'(');
    if (open != std::wstring::npos)
        text = text.substr(0, open);
    SStringW updated;
    updated.Format(L"%s(%d个文件)", text.c_str(), count);
    m_pTree->SetItemText(item, updated.c_str());
    m_pTree->SetItemData(item, count);
}

void CScanHandler::OnListingReady()
{
    std::vector<std::pair<std::wstring, int>> folders;
    {
        std::lock_guard<std::mutex> lock(ResultMapMutex());
        for (const auto &[key, files] : g_entryMap)
            folders.emplace_back(key, static_cast<int>(files.size()));
    }
    for (const auto &[key, count] : folders) {
        m_filesFound += count;
        if (count == 0 || m_pTree == nullptr)
            continue;
        HSTREEITEM item = AddFolder(key, count, false);
        for (HSTREEITEM p = m_pTree->GetParentItem(item); p != nullptr; p = m_pTree->GetParentItem(p))
            m_pTree->Expand(p, TVE_COLLAPSE);
    }
    if (m_pTree != nullptr) {
        if (HSTREEITEM first = m_pTree->GetRootItem()) {
            m_pTree->Expand(first, TVE_EXPAND);
            m_pTree->SelectItem(first);
        }
    }
    if (m_pBtnBack != nullptr)
        m_pBtnBack->SetVisible(TRUE, TRUE);
    ShowDoneText();
}

void CScanHandler::OnFoundBatch(FoundBatch *batch)
{
    if (batch == nullptr)
        return;
    // One update per folder of the batch, the folders in the order first met.
    std::vector<std::pair<std::wstring, int>> folders;
    std::unordered_map<std::wstring, size_t> index;
    for (const std::wstring &key : *batch) {
        auto [it, fresh] = index.emplace(key, folders.size());
        if (fresh)
            folders.emplace_back(key, 1);
        else
            folders[it->second].second++;
    }
    m_filesFound += static_cast<int>(batch->size());
    delete batch;
    // The last batch may arrive after the ended scan's text: it counts too.
    ShowDoneText();
    if (m_pTree == nullptr)
        return;
    std::vector<HSTREEITEM> added, touched;
    for (const auto &[key, count] : folders) {
        auto it = m_pathToItem.find(key);
        HSTREEITEM item = it != m_pathToItem.end() ? it->second : nullptr;
        if (item != nullptr) {
            UpdateTreeItemCount(item, count);
        } else {
            item = AddFolder(key, count, false);
            added.push_back(item);
        }
        // With nothing ticked every folder is 0 and stays so; otherwise files arriving
        // under a fully ticked folder arrive ticked (not while an export reads the
        // selection: they arrive unticked then), and the folders above follow.
        if (m_tickedTotal > 0) {
            if (m_pTree->GetCheckState(item) == TICK_ALL && !m_exporting)
                SelectWholeFolder(key);
            touched.push_back(item);
        }
    }
    RefreshTicksUpward(touched);
    // New folders are made visible: their parents open, the last one scrolled to (once
    // per batch, not per folder).
    for (HSTREEITEM item : added)
        for (HSTREEITEM p = m_pTree->GetParentItem(item); p != nullptr; p = m_pTree->GetParentItem(p))
            if (!m_pTree->IsExpanded(p))
                m_pTree->Expand(p, TVE_EXPAND);
    if (!added.empty())
        m_pTree->EnsureVisible(added.back());
    UpdateSelectedCount();
}

void CScanHandler::SelectWholeFolder(const std::wstring &key)
{
    std::lock_guard<std::mutex> lock(ResultMapMutex());
    auto e = g_entryMap.find(key);
    if (e != g_entryMap.end()) {
        g_selEntryMap[key] = e->second;
        return;
    }
    auto f = g_foundFileMap.find(key);
    if (f != g_foundFileMap.end())
        g_selFoundFileMap[key] = f->second;
}

void CScanHandler::SelectFolderTree(HSTREEITEM item, int value)
{
    if (m_pTree == nullptr || item == nullptr)
        return;
    for (HSTREEITEM child = m_pTree->GetChildItem(item); child != nullptr; child = m_pTree->GetNextSiblingItem(child))
        SelectFolderTree(child, value);
    const std::wstring *key = KeyOf(item);
    if (key == nullptr)
        return;
    if (value != 0) {
        SelectWholeFolder(*key);
        return;
    }
    g_selEntryMap.erase(*key);
    g_selFoundFileMap.erase(*key);
}

int CScanHandler::FolderTickValue(HSTREEITEM item)
{
    bool any_all = false, any_none = false;
    auto add = [&](int v) {
        if (v == TICK_ALL)
            any_all = true;
        else if (v == TICK_NONE)
            any_none = true;
        else
            any_all = any_none = true;
    };
    if (const std::wstring *key = KeyOf(item)) {
        size_t total = 0, ticked = 0;
        {
            std::lock_guard<std::mutex> lock(ResultMapMutex());
            auto e = g_entryMap.find(*key);
            auto f = g_foundFileMap.find(*key);
            total = e != g_entryMap.end() ? e->second.size() : f != g_foundFileMap.end() ? f->second.size() : 0;
        }
        auto se = g_selEntryMap.find(*key);
        auto sf = g_selFoundFileMap.find(*key);
        ticked = se != g_selEntryMap.end() ? se->second.size() : sf != g_selFoundFileMap.end() ? sf->second.size() : 0;
        if (total != 0)
            add(ticked == 0 ? TICK_NONE : ticked >= total ? TICK_ALL : TICK_PART);
    }
    for (HSTREEITEM child = m_pTree->GetChildItem(item); child != nullptr; child = m_pTree->GetNextSiblingItem(child))
        add(m_pTree->GetCheckState(child));
    return any_all && any_none ? TICK_PART : any_all ? TICK_ALL : TICK_NONE;
}

void CScanHandler::RefreshTicksUpward(HSTREEITEM item)
{
    RefreshTicksUpward(std::vector<HSTREEITEM>{item});
}

void CScanHandler::RefreshTicksUpward(const std::vector<HSTREEITEM> &items)
{
    if (m_pTree == nullptr)
        return;
    // Every item and ancestor once, the deepest first: a folder's value needs the final
    // values of its sub-folders. To the roots, because the tree's own recomputation
    // (after a box click or an insertion) looks only at children, not at own files.
    std::unordered_map<HSTREEITEM, int> depth;
    for (HSTREEITEM item : items) {
        std::vector<HSTREEITEM> chain;
        for (HSTREEITEM p = item; p != nullptr && depth.count(p) == 0; p = m_pTree->GetParentItem(p))
            chain.push_back(p);
        if (chain.empty())
            continue;
        HSTREEITEM top = m_pTree->GetParentItem(chain.back());
        int d = top != nullptr ? depth[top] + 1 : 0;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            depth[*it] = d++;
    }
    std::vector<std::pair<int, HSTREEITEM>> order;
    for (const auto &[p, d] : depth)
        order.emplace_back(-d, p);
    std::sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &entry : order) {
        const int value = FolderTickValue(entry.second);
        if (m_pTree->GetCheckState(entry.second) != value)
            m_pTree->MarkCheckState(entry.second, value);
    }
    if (m_shownItem != nullptr)
        m_shownState = m_pTree->GetCheckState(m_shownItem);
}
