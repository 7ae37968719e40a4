#include "app/dlg_do_export.h"

#include "app/scan_messages.h"

#include <algorithm>
#include <cerrno>

using namespace SOUI;

// While a stop winds the worker down: how often the dialog looks whether it has ended.
static const UINT_PTR STOP_TIMER = 1;
static const UINT STOP_POLL_MS = 50;

// Why nothing could be written, in words a user can act on.
static const wchar_t *failure_reason(int error)
{
    switch (error) {
    case ENOTDIR:
    case EEXIST:
        return L"所选的导出位置不是文件夹。";
    case EACCES:
    case EPERM:
        return L"没有写入所选文件夹的权限。";
    case EROFS:
        return L"所选文件夹所在的磁盘是只读的。";
    case ENOSPC:
    case EDQUOT:
        return L"所选文件夹所在的磁盘空间不足。";
    case EFBIG:
        return L"所选文件夹所在的磁盘不能保存这么大的文件。";
    case ENAMETOOLONG:
        return L"所选文件夹的路径太长。";
    default:
        return L"无法写入所选文件夹，或无法读取需要恢复的磁盘。";
    }
}

SStringW CDoExportDlg::FinalText(int total, int failed, int readErrors, int error)
{
    SStringW text;
    if (failed > 0 && failed >= total) {
        text.Format(L"导出失败，%d 个文件都没有导出：%s", total, failure_reason(error));
        return text;
    }
    text.Format(L"恢复完成，共导出 %d 个文件", total - std::max(failed, 0));
    SStringW part;
    if (readErrors > 0) {
        part.Format(L"，其中 %d 个文件有无法读取的扇区（已用零填充）", readErrors);
        text += part;
    }
    if (failed > 0) {
        part.Format(L"，%d 个文件导出失败：%s", failed, failure_reason(error));
        text += part;
    } else {
        text += L"。";
    }
    return text;
}

CDoExportDlg::CDoExportDlg(int total, const SStringW &folder, Clock *clock)
    : SHostDialog(L"LAYOUT:XML_DOEXPORT"), m_nTotal(total), m_strFolder(folder), m_clock(clock),
      m_sink([this] { return GetHwnd(); })
{
}

CDoExportDlg::~CDoExportDlg()
{
    // Nothing of the export outlives the dialog.
    StopWorker();
}

void CDoExportDlg::StopWorker()
{
    if (!m_worker.Finished())
        m_worker.StopAndWait();
    else
        m_worker.Wait();
}

BOOL CDoExportDlg::ProcessWindowMessage(HWND, UINT msg, WPARAM wp, LPARAM lp, LRESULT &result, DWORD)
{
    switch (msg) {
    case WM_INITDIALOG:
        OnInit();
        result = 0;
        return TRUE;
    case WM_EXPORT_PROGRESS:
        OnProgress(reinterpret_cast<ExportProgress *>(lp), wp == EXPORT_PROGRESS_LAST);
        result = 0;
        return TRUE;
    case WM_CLOSE:
        // As the close button: a running export is not left behind unasked.
        OnCloseCommand();
        result = 0;
        return TRUE;
    case WM_TIMER:
        if (wp != STOP_TIMER)
            return FALSE;
        OnStopTimer();
        result = 0;
        return TRUE;
    case WM_DESTROY:
        m_pText = nullptr; // the elements go with the window
        m_pProgress = nullptr;
        return FALSE;
    default:
        return FALSE;
    }
}

void CDoExportDlg::OnInit()
{
    m_pText = FindChildByName(L"pro_text");
    m_pProgress = FindChildByName2<SProgress>(L"prog_test");
    for (const wchar_t *name : {L"btn_dir_ok", L"btn_dir_cancel"})
        if (SWindow *w = FindChildByName(name))
            w->SetVisible(FALSE, TRUE);
    // The window exists now, so every record has somewhere to go.
    m_worker.Start(&m_sink, m_clock);
}

void CDoExportDlg::OnProgress(ExportProgress *record, bool last)
{
    if (record == nullptr)
        return;
    m_nDone = record->processed;
    m_nFailed = record->failures;
    delete record;
    const int total = m_nTotal > 0 ? m_nTotal : 1;
    if (m_pProgress != nullptr)
        m_pProgress->SetValue(static_cast<int>(static_cast<int64_t>(m_nDone) * 100 / total));
    SStringW text;
    if (m_nDone < m_nTotal && !last) {
        text.Format(L"文件正在恢复中(%d/%d)...", m_nDone, m_nTotal);
    } else if (!last) {
        // Every file is copied, the last ones not yet on the disk under their names: a
        // user who took the disk away now would keep temporary files, or nothing.
        text = L"文件正在写入磁盘，请稍候...";
    } else {
        m_bFinished = 1;
        text = FinalText(m_nTotal, m_nFailed, g_nExportReadErrors.load(), g_nExportError.load());
        // The folder is offered only when something was written into it.
        if (SWindow *w = FindChildByName(L"btn_dir_ok"))
            w->SetVisible(m_nFailed < m_nTotal ? TRUE : FALSE, TRUE);
        if (SWindow *w = FindChildByName(L"btn_dir_cancel"))
            w->SetVisible(TRUE, TRUE);
    }
    if (m_pText != nullptr)
        m_pText->SetWindowText(text.c_str());
    if (GetRoot() != nullptr)
        GetRoot()->Invalidate();
}

void CDoExportDlg::OnCloseCommand()
{
    if (m_bStopping)
        return; // the stop is under way
    if (m_bFinished == 0 &&
        MessageBoxW(m_hWnd, L"文件数据正在恢复导出中，是否停止退出恢复?", L"警告", MB_OKCANCEL | MB_ICONHAND) != IDOK)
        return; // the export goes on
    g_bExportRunning.store(0);
    if (m_worker.Finished()) {
        StopWorker();
        EndDialog(IDCLOSE);
        return;
    }
    // The worker drops the file in hand at its next cluster. Meanwhile the window is
    // painted, moved and sent records as always, and it closes once the worker is gone.
    m_bStopping = true;
    SetTimer(STOP_TIMER, STOP_POLL_MS);
}

void CDoExportDlg::OnStopTimer()
{
    if (!m_worker.Finished())
        return;
    KillTimer(STOP_TIMER);
    StopWorker();
    EndDialog(IDCLOSE);
}

BOOL CDoExportDlg::HandleEvent(EventArgs *evt)
{
    if (evt->GetID() != EVT_CMD)
        return FALSE;
    if (evt->idFrom == IDCLOSE) {
        OnCloseCommand();
        return TRUE;
    }
    if (evt->idFrom == IDOK) {
        // Shown only after the end; the dialog stays open.
        if (!m_strFolder.empty())
            ShellExecuteW(nullptr, L"open", m_strFolder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        return TRUE;
    }
    return FALSE; // cancel: the kit's dialog handling ends with 2
}
