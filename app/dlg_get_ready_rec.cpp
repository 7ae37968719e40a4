#include "app/dlg_get_ready_rec.h"

#include "app/ansi_text.h"
#include "platform/device_identity.h"
#include "platform/win32.h"

#include <vector>

using namespace SOUI;

// A typed destination that is relative or names a drive letter.
#define DESTINATION_NOT_ABSOLUTE_TEXT                                                                       \
    L"导出目录必须是从根目录开始的完整路径（例如 /home/用户/恢复），\n不能是相对路径或盘符（例如 C:\\）。\n请点击“选择目录”选择文件夹。"

// Units of the longest path the folder browser's answer is read into.
#define BROWSE_PATH_MAX_UNITS 32768

CGetReadyRec::CGetReadyRec(const SStringW &folder, const SStringW &source)
    : SHostDialog(L"LAYOUT:XML_GETREADYREC"), m_sharesDevice(volume_shares_device), m_strFolder(folder),
      m_strSource(source)
{
}

BOOL CGetReadyRec::ProcessWindowMessage(HWND, UINT msg, WPARAM, LPARAM, LRESULT &result, DWORD)
{
    if (msg == WM_INITDIALOG) {
        m_pEdit = FindChildByName2<SEdit>(L"dir_edit");
        if (m_pEdit != nullptr)
            m_pEdit->SetWindowText(m_strFolder.c_str());
        result = 0;
        return TRUE;
    }
    if (msg == WM_DESTROY)
        m_pEdit = nullptr; // the elements go with the window
    return FALSE;
}

BOOL CGetReadyRec::HandleEvent(EventArgs *evt)
{
    if (evt->GetID() != EVT_CMD)
        return FALSE;
    if (evt->idFrom == IDCLOSE || evt->nameFrom == L"btn_dir_cancel") {
        EndDialog(IDCLOSE);
        return TRUE;
    }
    if (evt->idFrom == IDOK) {
        OnOK();
        return TRUE;
    }
    if (evt->nameFrom == L"btn_dir_choice") {
        OnBrowse();
        return TRUE;
    }
    return FALSE;
}

void CGetReadyRec::OnBrowse()
{
    BROWSEINFOW bi{};
    bi.hwndOwner = GetForegroundWindow();
    bi.pidlRoot = nullptr;
    bi.lpszTitle = L"选择文件夹";
    bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_NEWDIALOGSTYLE | BIF_UAHINT | BIF_NONEWFOLDERBUTTON;
    LPITEMIDLIST pidl = SHBrowseForFolderW(&bi);
    if (pidl == nullptr)
        return; // cancelled: the field keeps what it holds
    // The whole path, however long: a buffer that grows until it fits.
    std::vector<wchar_t> path;
    bool got = false;
    for (DWORD units = 260; !got && units <= BROWSE_PATH_MAX_UNITS; units *= 2) {
        path.assign(units, 0);
        got = SHGetPathFromIDListEx(pidl, path.data(), units, 0) != FALSE;
    }
    CoTaskMemFree(pidl);
    if (got && m_pEdit != nullptr)
        m_pEdit->SetWindowText(path.data());
}

void CGetReadyRec::OnOK()
{
    const SStringW folder = m_pEdit != nullptr ? m_pEdit->GetWindowText() : m_strFolder;
    if (folder.empty()) {
        MessageBoxW(m_hWnd, L"选择的目录为空", L"警告", MB_OK);
        EndDialog(IDCANCEL);
        return;
    }
    // A typed folder is taken as it stands: one that does not start at the root would
    // be written under the program's own folder. The dialog stays open for another choice.
    if (PathIsRelativeW(folder.c_str())) {
        MessageBoxW(m_hWnd, DESTINATION_NOT_ABSOLUTE_TEXT, L"错误", MB_OK);
        return;
    }
    // Compared by device, never by letter or text; a place that can't be told apart
    // from the volume is refused too. The dialog stays open for another choice.
    if (m_sharesDevice(WideToAnsi(m_strSource).c_str(), WideToAnsi(folder).c_str()) != 0) {
        MessageBoxW(m_hWnd, L"您选择的导出目录是需要恢复的分区，\n为了避免造成数据覆盖，\n请选择其它分区目录!", L"错误",
                    MB_OK);
        return;
    }
    m_strFolder = folder;
    EndDialog(IDOK);
}
