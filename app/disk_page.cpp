/*
 * Builds the disk selection page. DescribeDisk turns each engine disk into four texts, and
 * FillDiskList adds one row per disk_list node, with a shell icon and the disk pointer as item
 * data. The page's buttons either store the flagged disk in scan_params and switch to the scan
 * tab, or clear the rows, rebuild the disk list and fill it again.
 */
#include "app/disk_page.h"

#include "app/ansi_text.h"
#include "app/recovery_util.h"
#include "app/result_model.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/partition/part_list.h"
#include "file_recovery/tables/part_tables.h"
#include "platform/kit/controls.h"
#include "platform/kit/winuser.h"

#include <cstring>
#include <string>

using namespace SOUI;

std::wstring DiskTypeColumn(const char *info)
{
    if (info == nullptr)
        return std::wstring();
    // The last comma splits the text; e.g. "FAT32,Data" gives "FAT32", and a text without a comma
    // gives an empty column.
    const char *comma = std::strrchr(info, ',');
    if (comma == nullptr)
        return std::wstring();
    return AnsiToWide(std::string(info, static_cast<size_t>(comma - info)));
}

std::wstring DiskSizeColumn(uint64_t bytes)
{
    // Whole GiB in 64 bits: a 2 TiB disk would overflow a 32-bit product on the way.
    SStringW text;
    // Shifting by 30 divides by 2^30 and drops the remainder; 1,500,000,000,000 bytes shows as
    // 1396 GB.
    text.Format(L"%llu GB", static_cast<unsigned long long>(bytes >> 30));
    return text;
}

// The first partition's info text as the chosen table reads it.
static std::string first_partition_info(disk_dev_t *disk)
{
    if (disk->arch == nullptr || disk->arch->read_part == nullptr)
        return std::string();
    part_node_t *list = disk->arch->read_part(disk, 0, 0);
    std::string info;
    // strnlen keeps the copy inside the fixed info field even when the field has no terminator.
    if (list != nullptr && list->part != nullptr)
        info.assign(list->part->info, strnlen(list->part->info, sizeof(list->part->info)));
    // The list is freed here in every case, after its text has been copied out.
    free_partition_list(list);
    return info;
}

DiskRowText DescribeDisk(disk_dev_t *disk)
{
    // Detection tries every table format: its log lines would bury the scan's.
    const uint32_t mask = set_log_mask(0);
    detect_partition_table(disk);
    // The previous mask is restored before anything else is logged, so only detection is silenced.
    set_log_mask(mask);
    log_message(LOG_LEVEL_INFO, "Partition table type: %s\n", disk->arch != nullptr ? disk->arch->name : "");
    choose_display_unit(disk);
    const std::string info = first_partition_info(disk);
    return DiskRowText{VolumeName(disk->device), DiskTypeColumn(info.c_str()), DiskSizeColumn(disk->real_size),
                       AnsiToWide(disk->model != nullptr ? disk->model : "")};
}

void CDiskSelHandler::FillDiskList()
{
    if (m_pList == nullptr)
        return;
    int row = 0;
    for (disk_node_t *node = disk_list; node != nullptr; node = node->next) {
        const DiskRowText text = DescribeDisk(node->disk);
        SHFILEINFOW icon{};
        // With SHGFI_USEFILEATTRIBUTES the shell picks the icon from the name alone without
        // opening the volume, and the index refers to the system image list.
        SHGetFileInfoW(text.name.c_str(), FILE_ATTRIBUTE_NORMAL, &icon, sizeof(icon),
                       SHGFI_SYSICONINDEX | SHGFI_USEFILEATTRIBUTES);
        const int at = m_pList->InsertItem(row, text.name.c_str(), icon.iIcon);
        m_pList->SetSubItemText(at, 1, text.type.c_str());
        m_pList->SetSubItemText(at, 2, text.size.c_str());
        m_pList->SetSubItemText(at, 3, text.model.c_str());
        // The row keeps the engine's disk pointer, which OnNext reads back, so rows must be
        // cleared before disk_list is rebuilt.
        m_pList->SetItemData(at, node->disk);
        row++;
    }
}

BOOL CDiskSelHandler::HandleEvent(EventArgs *evt)
{
    SWindow *sender = evt->Sender();
    // Only commands from elements under this page are handled; all others are answered FALSE.
    if (m_pPageRoot == nullptr || sender == nullptr || evt->GetID() != EVT_CMD || !sender->IsDescendant(m_pPageRoot))
        return FALSE;
    if (evt->nameFrom == L"btn_disk_next")
        OnNext();
    else if (evt->nameFrom == L"btn_disk_fluch")
        OnRefresh();
    else
        return FALSE;
    return TRUE;
}

void CDiskSelHandler::OnNext()
{
    // The flagged row, not the last one clicked: a row cleared by a second click is
    // no choice.
    const int row = m_pList != nullptr ? m_pList->GetFirstCheckedItem() : -1;
    if (row < 0) {
        MessageBoxW(m_pPageRoot->GetHostHwnd(), L"请选择恢复文件的位置", L"提示", MB_OK);
        return;
    }
    scan_params.disk = static_cast<disk_dev_t *>(m_pList->GetItemData(row));
    if (m_pRoot != nullptr)
        if (auto *tab = m_pRoot->FindChildByName2<STabCtrl>(L"tab_main"))
            tab->SetCurSel(1);
}

void CDiskSelHandler::OnRefresh()
{
    // Rows are cleared first because their item data point into the old list, which
    // RebuildDiskList frees.
    if (m_pList != nullptr)
        m_pList->DeleteAllItems();
    RebuildDiskList();
    FillDiskList();
}
