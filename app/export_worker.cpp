#include "app/export_worker.h"

#include "app/ansi_text.h"
#include "app/result_model.h"
#include "app/scan_messages.h"
#include "app/worker_copies.h"
#include "file_recovery/carve/file_writer.h"
#include "file_recovery/carve/scan_params.h"
#include "file_recovery/disk/disk_cache.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/fs/fs_opener.h"
#include "file_recovery/fs/safe_path.h"
#include "file_recovery/fs/unfinished_batch.h"

#include <cerrno>
#include <string>

SStringW g_strExportRoot;
std::atomic<int32_t> g_bExportRunning{0};
std::atomic<int32_t> g_nExportError{0};
std::atomic<int32_t> g_nExportReadErrors{0};

namespace {

// The folder part of a key as a relative path: ':' removed (the key C:/Users/a gives
// C/Users/a), every component made safe so that nothing lands outside the root.
std::string export_folder(const std::wstring &key)
{
    std::wstring folder;
    for (wchar_t c : key)
        if (c != L':')
            folder += c;
    return safe_relative_path(WideToAnsi(folder));
}

struct ExportCounters {
    int32_t processed = 0;
    int32_t listed_failures = 0;
    int32_t found_failures = 0;
    int32_t naming_failures = 0; // copied whole, then refused their sync or real name
    int32_t read_errors = 0; // exported, with zeros where the source could not be read
    uint64_t bytes = 0;
    int64_t last_send = 0;
    int32_t sent_processed = -1, sent_failures = -1; // what the last record counted
    int first_error = 0; // errno of the first failure, 0 while unknown
};

// The reason of a failed copy, when the call left one (errno is cleared before it);
// published before any record that counts the failure.
void note_failure(ExportCounters &c, int error)
{
    if (c.first_error == 0 && error != 0) {
        c.first_error = error;
        g_nExportError.store(error);
    }
}

// One copy's outcome: kept with read errors (read_errors_result; published before the
// record that counts it), stopped (stopped_result: the user ended it, nothing stays and
// nothing failed), or failed (any other negative result, counted in failures).
void count_outcome(ExportCounters &c, int result, int read_errors_result, int stopped_result, int32_t &failures)
{
    if (result == stopped_result)
        return;
    if (result == read_errors_result) {
        c.read_errors++;
        g_nExportReadErrors.store(c.read_errors);
    } else if (result < 0) {
        failures++;
        note_failure(c, errno);
    }
}

// Counts the files the batch's namings removed (their sync or real name was refused).
void count_naming(ExportCounters &c, unfinished_batch_t *batch)
{
    c.naming_failures += static_cast<int32_t>(batch->failed);
    note_failure(c, batch->error);
    batch->failed = 0;
    batch->error = 0;
}

int32_t failures(const ExportCounters &c)
{
    return c.listed_failures + c.found_failures + c.naming_failures;
}

// last: the export's last record (EXPORT_PROGRESS_LAST), sent once every file is named.
void send_record(MessageSink *dialog, ExportCounters &c, bool last = false)
{
    if (!dialog->HasWindow())
        return;
    c.sent_processed = c.processed;
    c.sent_failures = failures(c);
    auto *record = new ExportProgress{c.processed, failures(c), c.bytes};
    // The dialog frees what it received; a record no window received is freed here.
    if (!dialog->Send(WM_EXPORT_PROGRESS, last ? EXPORT_PROGRESS_LAST : 0, reinterpret_cast<LPARAM>(record)))
        delete record;
}

void maybe_send(MessageSink *dialog, Clock *clock, ExportCounters &c)
{
    const int64_t now = clock->NowSeconds();
    if (now - c.last_send >= 1 && g_bExportRunning.load() != 0) {
        c.last_send = now;
        send_record(dialog, c);
    }
}

bool running()
{
    return g_bExportRunning.load() != 0;
}

// Between two files, before one of size bytes: the batch's naming once it is due, the
// dialog told first what was copied (at most once a second), since the naming waits for
// the disk.
void name_when_due(MessageSink *dialog, Clock *clock, unfinished_batch_t *batch, uint64_t size, ExportCounters &c)
{
    if (unfinished_batch_due(batch, size)) {
        maybe_send(dialog, clock, c);
        unfinished_batch_name(batch);
    }
    count_naming(c, batch);
}

void export_listed_files(const ExportSelection &selection, MessageSink *dialog, Clock *clock,
                         const std::string &root, unfinished_batch_t *batch, ExportCounters &c)
{
    // The folder context the listing opened (the file system's state is in it; reads
    // through it take turns, FileSystemReadMutex): its output folder changes per folder,
    // and a stop is heard inside a large file too, between its clusters.
    char *saved_output = dir_ctx.output_folder;
    const std::atomic<int32_t> *saved_keep_going = dir_ctx.keep_going;
    dir_ctx.keep_going = &g_bExportRunning;
    for (const auto &[key, files] : selection.listed) {
        if (!running())
            break;
        // A folder whose name a file already exported took gets a numbered name; one
        // that can't be made fails each copy into it (counted).
        const std::string folder = export_folder(key);
        std::string output;
        if (!make_output_folder(root, folder, &output))
            output = folder.empty() ? root : root + "/" + folder;
        dir_ctx.output_folder = output.data();
        for (const OwnedEntry &file : files) {
            if (!running())
                break;
            const file_entry_t *entry = file.get();
            name_when_due(dialog, clock, batch, entry->size, c);
            c.processed++;
            c.bytes += entry->size;
            errno = 0;
            count_outcome(c, copy_listed_entry(selection.disk, selection.partition, &dir_ctx, entry),
                          DIR_COPY_DAMAGED, DIR_COPY_STOPPED, c.listed_failures);
            maybe_send(dialog, clock, c);
        }
    }
    dir_ctx.output_folder = saved_output;
    dir_ctx.keep_going = saved_keep_going;
}

void export_found_files(const ExportSelection &selection, MessageSink *dialog, Clock *clock, std::string root,
                        unfinished_batch_t *batch, ExportCounters &c)
{
    char *saved_output = scan_params.output_folder;
    scan_params.output_folder = root.data();
    for (const auto &[key, files] : selection.found) {
        if (!running())
            break;
        const std::string folder = export_folder(key);
        for (const OwnedFoundFile &owned : files) {
            if (!running())
                break;
            const carved_file_t *file = owned.get();
            name_when_due(dialog, clock, batch, file->size, c);
            c.processed++;
            c.bytes += file->size;
            // The file's name may come from its content: the log says where it went.
            std::string path;
            errno = 0;
            const int result = scan_params.disk == nullptr
                                   ? CARVED_WRITE_FAILED
                                   : write_carved_file(&scan_params, folder.c_str(), file, &g_bExportRunning, &path);
            count_outcome(c, result, CARVED_WRITE_READ_ERRORS, CARVED_WRITE_STOPPED, c.found_failures);
            if (result == CARVED_WRITE_OK || result == CARVED_WRITE_READ_ERRORS)
                log_message(LOG_LEVEL_INFO, "%s exported as %s\n", file->name, path.c_str());
            maybe_send(dialog, clock, c);
        }
    }
    scan_params.output_folder = saved_output;
}

} // namespace

int ExportSelection::Count() const
{
    size_t n = 0;
    for (const auto &folder : listed)
        n += folder.second.size();
    for (const auto &folder : found)
        n += folder.second.size();
    return n > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(n);
}

std::shared_ptr<const ExportSelection> TakeExportSelection()
{
    auto selection = std::make_shared<ExportSelection>();
    for (const auto &[key, files] : g_selEntryMap) {
        std::vector<OwnedEntry> copies;
        copies.reserve(files.size());
        for (const file_entry_t *entry : files)
            copies.emplace_back(entry);
        selection->listed.emplace_back(key, std::move(copies));
    }
    for (const auto &[key, files] : g_selFoundFileMap) {
        std::vector<OwnedFoundFile> copies;
        copies.reserve(files.size());
        for (const carved_file_t *file : files)
            copies.push_back(CopyFoundFile(file));
        selection->found.emplace_back(key, std::move(copies));
    }
    selection->disk = scan_params.disk;
    selection->partition = scan_params.partition;
    return selection;
}

void ExportThreadProc(MessageSink *dialog, Clock *clock)
{
    ExportSelectedFiles(*TakeExportSelection(), dialog, clock);
}

void ExportSelectedFiles(const ExportSelection &selection, MessageSink *dialog, Clock *clock)
{
    // A preview's read of the file system ends first (an abandoned one at its next
    // cluster), and none starts meanwhile.
    std::lock_guard<std::mutex> reading(FileSystemReadMutex());
    // Disk reads of the export and of the carving pass are serialised by the read
    // cache; the pause keeps the pass from competing for the disk meanwhile.
    const bool paused_here = run_control_pause(&scan_params);
    // A stop ends the worker's reads at once, even between two sectors of a line the
    // read cache reads again one by one.
    const cache_stop_t stop = cache_stop_set({&g_bExportRunning, 0});
    ExportCounters c;
    c.last_send = clock->NowSeconds();
    g_nExportError.store(0);
    g_nExportReadErrors.store(0);
    const std::string root = WideToAnsi(g_strExportRoot);
    // A root that can't be made (the destination is a file, read-only, full) is why
    // every file fails: that reason is the one told.
    errno = 0;
    if (!make_directory_tree(root))
        note_failure(c, errno != 0 ? errno : EIO);
    // The files are written under their temporary names and named a batch at a time,
    // each batch once it is on the disk; the last one before the final record, so
    // that the end is told only once everything is there.
    unfinished_batch_t batch;
    unfinished_batch_begin(&batch);
    export_listed_files(selection, dialog, clock, root, &batch, c);
    export_found_files(selection, dialog, clock, root, &batch, c);
    // The last files' naming waits for the disk (a slow stick's flush takes a minute):
    // the dialog is told every file is copied, so it says they are being written there,
    // not the copy's count of a while ago.
    if (running() && unfinished_batch_busy(&batch) &&
        (c.sent_processed != c.processed || c.sent_failures != failures(c)))
        send_record(dialog, c);
    unfinished_batch_end(&batch);
    count_naming(c, &batch);
    cache_stop_set(stop);
    // Only a pause this export made is lifted: a user's pause stays, a stop stays.
    if (paused_here)
        run_control_resume(&scan_params);
    if (running())
        send_record(dialog, c, true);
}

CExportWorker::~CExportWorker()
{
    m_thread.Join();
}

void CExportWorker::Start(MessageSink *dialog, Clock *clock)
{
    // Taken here, on the caller's thread: what the worker exports is its own from now.
    std::shared_ptr<const ExportSelection> selection = TakeExportSelection();
    m_thread.Start([selection, dialog, clock] { ExportSelectedFiles(*selection, dialog, clock); });
}

void CExportWorker::StopAndWait(const StopWaiter &waiter)
{
    g_bExportRunning.store(0);
    Wait(waiter);
}

void CExportWorker::Wait(const StopWaiter &waiter)
{
    waiter([this] { return m_thread.Finished(); });
    m_thread.Join();
}
