#pragma once
// CDoExportDlg: the progress of a running export. It starts the export worker when it
// opens, shows each WM_EXPORT_PROGRESS record (and frees it), lets the user stop the
// export, and at the end (the worker's last record, EXPORT_PROGRESS_LAST: every file
// on the disk under its name) opens the destination folder (offered when a file was
// written). Closing it while the export runs asks first; after a stop the dialog stays,
// served as always, until the worker has dropped the file in hand and ended, then goes.
// Ends with 8 (stopped, or closed after the end) or 2 ("关闭" after the end).
#include "app/export_worker.h"
#include "app/scan_messages.h"
#include "app/worker_env.h"
#include "platform/kit/controls.h"
#include "platform/kit/hostwnd.h"

class CDoExportDlg : public SOUI::SHostDialog {
public:
    // total: the ticked files, at least 1; folder: the export root. The caller sets
    // g_bExportRunning to 1 first. clock: the worker's.
    CDoExportDlg(int total, const SStringW &folder, Clock *clock = &SystemClock());
    ~CDoExportDlg() override;

    int m_nTotal;
    SStringW m_strFolder;
    BYTE m_bFinished = 0; // 1 after the worker's last record
    int m_nDone = 0;
    int m_nFailed = 0;
    SOUI::SWindow *m_pText = nullptr;
    SOUI::SProgress *m_pProgress = nullptr;

    bool WorkerFinished() const { return m_worker.Finished(); }
    // True from a stop until the dialog goes.
    bool Stopping() const { return m_bStopping; }

    // The text at the end: the files exported, those among them whose source could not
    // be read in places (readErrors) and those that failed, with why (error: an errno
    // value, 0 when unknown).
    static SStringW FinalText(int total, int failed, int readErrors, int error);

protected:
    BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT &result, DWORD msgMapId) override;
    BOOL HandleEvent(SOUI::EventArgs *evt) override;

private:
    void OnInit();
    // last: the worker's last record, the only one that ends the export.
    void OnProgress(ExportProgress *record, bool last);
    // The close button (and the window's close): asks while the export runs.
    void OnCloseCommand();
    // While stopping: ends the dialog once the worker has ended.
    void OnStopTimer();
    void StopWorker();

    Clock *m_clock;
    WindowMessageSink m_sink;
    CExportWorker m_worker;
    bool m_bStopping = false;
};
