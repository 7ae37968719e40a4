#pragma once
// The export: the ticked files of the selection maps, as they were when it started, are
// copied out of the scanned volume into the export root. Listed files go through the file system's own copy
// operation, found files through the found-file writer. The worker reports to the
// export dialog with WM_EXPORT_PROGRESS at most once a second, and once at the end
// (marked EXPORT_PROGRESS_LAST) when every file lies on the disk under its real name.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/worker_copies.h"
#include "app/worker_env.h"
#include "platform/kit/sstring.h"

// The folder made under the chosen destination.
#define EXPORT_FOLDER_NAME L"\\Marvik数据恢复的文件"

// Destination folder + EXPORT_FOLDER_NAME; set before the worker starts.
extern SStringW g_strExportRoot;
// 1 while the export may go on; the dialog clears it to stop the export.
extern std::atomic<int32_t> g_bExportRunning;
// Why the export's first file failed, as an errno value (that of the export root when
// it could not be made); 0 when none failed or the reason is not known. Set by the
// worker before it sends a record that counts the failure.
extern std::atomic<int32_t> g_nExportError;
// The files exported so far whose source could not be read in places (written with
// zeros there, and kept: the best copy there is); they are not failures. Set by the
// worker before it sends a record that counts them.
extern std::atomic<int32_t> g_nExportReadErrors;

// What one export copies, its own from its start: copies of the ticked files of the
// selection maps (folder keys in the maps' order), and the scanned disk and partition.
// Listed files are copied through the folder context the listing opened (dir_ctx).
struct ExportSelection {
    std::vector<std::pair<std::wstring, std::vector<OwnedEntry>>> listed;
    std::vector<std::pair<std::wstring, std::vector<OwnedFoundFile>>> found;
    disk_dev_t *disk = nullptr;
    const part_rec_t *partition = nullptr;
    // The files in it.
    int Count() const;
};
// Taken from g_selEntryMap, g_selFoundFileMap and scan_params on the user-interface
// thread.
std::shared_ptr<const ExportSelection> TakeExportSelection();

// The export of a selection. Pauses the carving pass for its reads and puts the run
// control back as it found it (a user's pause stays, a stop stays).
void ExportSelectedFiles(const ExportSelection &selection, MessageSink *dialog, Clock *clock);
// Thread body: the selection taken on the calling thread, then exported.
void ExportThreadProc(MessageSink *dialog, Clock *clock);

// The worker thread of one export. Start it once the dialog's window exists (so the
// final record has somewhere to go); Start takes the selection. A stop
// (g_bExportRunning cleared) ends the file in hand at its next cluster or chunk, its
// partial copy removed (counted neither as exported nor as failed), and skips the rest.
class CExportWorker {
public:
    CExportWorker() = default;
    ~CExportWorker();
    CExportWorker(const CExportWorker &) = delete;
    CExportWorker &operator=(const CExportWorker &) = delete;

    void Start(MessageSink *dialog, Clock *clock = &SystemClock());
    // Stops the export and joins the worker, serving the messages it sends meanwhile.
    void StopAndWait(const StopWaiter &waiter = DefaultStopWaiter());
    // Waits for the worker to finish on its own.
    void Wait(const StopWaiter &waiter = DefaultStopWaiter());
    bool Finished() const { return m_thread.Finished(); }

private:
    WorkerThread m_thread;
};
