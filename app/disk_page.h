#pragma once
// The wizard's first page: the volumes the system can open, with their file-system
// type, size and model; refresh lists them anew and next takes the flagged one.
#include "app/controls/file_list.h"
#include "file_recovery/disk/disk.h"
#include "platform/kit/event.h"
#include "platform/kit/swnd.h"

#include <string>

class CDiskSelHandler {
public:
    virtual ~CDiskSelHandler() = default;

    // The main window binds the page (nulls when its layout lacks them).
    SOUI::SWindow *m_pPageRoot = nullptr; // "page_disk"
    SOUI::SWindow *m_pRoot = nullptr;     // the main window's root element
    SOUI::SFileList *m_pList = nullptr;   // "lc_disk"

    // One row per node of disk_list; nothing without the list.
    void FillDiskList();
    // "btn_disk_next" and "btn_disk_fluch" of the page; others answer FALSE.
    virtual BOOL HandleEvent(SOUI::EventArgs *evt);

private:
    void OnNext();
    void OnRefresh();
};

// A volume's row: its table detected (the engine log muted meanwhile), its display
// unit chosen, its first partition read for the type.
struct DiskRowText {
    std::wstring name, type, size, model;
};
DiskRowText DescribeDisk(disk_dev_t *disk);
// The texts of a volume's row, for the list and its tests.
// Column 1: the info text up to its last comma ("" without a comma).
std::wstring DiskTypeColumn(const char *info);
// Column 2: whole GiB, rounded down, as "%d GB".
std::wstring DiskSizeColumn(uint64_t bytes);
