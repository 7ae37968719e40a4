// The scan page's back button (stop the scan, throw its results away, back to the mode
// page) and recover button (destination folder, then the export with its dialog).
#include "app/scan_handler.h"

#include "app/ansi_text.h"
#include "app/dlg_do_export.h"
#include "app/dlg_do_update.h"
#include "app/dlg_get_ready_rec.h"
#include "app/export_worker.h"
#include "app/result_model.h"
#include "file_recovery/carve/found_file_list.h"
#include "file_recovery/carve/scan_params.h"

using namespace SOUI;

// The page's texts before a scan.
#define PROGRESS_TEXT_INITIAL L"已发现文件数：0 已用时间：00分00秒 预计需要时间：00分00秒"
#define TICKED_TEXT_INITIAL L"您已勾选文件数：0 个"

void CScanHandler::ResetPage()
{
    if (m_pProgress != nullptr)
        m_pProgress->SetValue(0);
    if (m_pProText != nullptr)
        m_pProText->SetWindowText(PROGRESS_TEXT_INITIAL);
    if (m_pGuideText != nullptr)
        m_pGuideText->SetWindowText(TICKED_TEXT_INITIAL);
    if (m_pTree != nullptr)
        m_pTree->RemoveAllItems();
    if (m_pFileList != nullptr)
        m_pFileList->DeleteAllItems();
    m_pathToItem.clear();
    m_itemToPath.clear();
    m_shownTicks.clear();
    m_folderRowItems.clear();
    m_shownItem = nullptr;
    m_shownKey.clear();
    m_folderRows = 0;
    m_fileRows = 0;
    m_tickedRows = 0;
    m_tickedTotal = 0;
    m_lastClickRow = -1;
    m_lastClickChanged = false;
    m_doneElapsedText.clear();
}

void CScanHandler::OnBtnBack()
{
    // The export reads what the page would free: the page stays while it runs.
    if (m_exporting)
        return;
    CDoUpdateDlg prompt(L"", L"将停止和释放当前扫描丢失的数据！", L"确定离开吗？", L"", L"确定", L"取消", L"提示");
    // Only the OK button leaves: the close button, like cancel, keeps the scan.
    if (prompt.DoModal(PageHwnd()) != IDOK)
        return;
    // The window is served while the threads wind down (a disk read may hold them).
    StopScanAndWait();
    ResetPage();
    // The maps hold pointers into the engine's lists: they go first.
    ClearResultModel();
    free_entry_list(&found_entries);
    found_list_free();
    scan_phase_set(&scan_params, SCAN_PHASE_LISTING);
    run_control_reset(&scan_params);
    m_scanStarted = 0;
    if (m_pTab != nullptr)
        m_pTab->SetCurSel(1);
}

void CScanHandler::OnBtnRecover()
{
    // One export at a time.
    if (m_exporting)
        return;
    if (m_tickedTotal <= 0) {
        MessageBoxW(PageHwnd(), L"请勾选需要恢复的文件", L"提示", MB_OK | MB_ICONINFORMATION);
        return;
    }
    const SStringW source = AnsiToWide(scan_params.disk != nullptr && scan_params.disk->device != nullptr
                                           ? scan_params.disk->device
                                           : "");
    CGetReadyRec destination(m_lastFolder, source);
    if (destination.DoModal(PageHwnd()) != IDOK)
        return;
    m_lastFolder = destination.GetFolder();
    m_exportRoot = m_lastFolder + EXPORT_FOLDER_NAME;
    g_strExportRoot = m_exportRoot;
    // A preview's read gives way to the export's.
    AbandonPreview();
    g_bExportRunning.store(1);
    m_exporting = true;
    {
        // Modal to the main window, which takes no input until it ends; the worker
        // exports its own copy of the selection.
        CDoExportDlg progress(m_tickedTotal, m_exportRoot, m_clock);
        progress.DoModal(PageHwnd());
    } // the worker has been joined here
    m_exporting = false;
}
