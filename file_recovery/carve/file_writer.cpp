#include "file_recovery/carve/file_writer.h"

#include "file_recovery/carve/file_finish.h"
#include "file_recovery/carve/found_runs.h"
#include "file_recovery/carve/scan_params.h"
#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/disk/run_control.h"
#include "file_recovery/fs/safe_path.h"
#include "file_recovery/fs/unfinished_output.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <string>

// At most n of the found file's first bytes that the disk, and the partition when
// given, still hold where its runs put them.
static uint64_t length_within(uint64_t n, const carved_file_t *file, const disk_dev_t *disk,
                              const part_rec_t *partition)
{
    uint64_t end = disk->disk_size;
    if (disk->real_size != 0 && disk->real_size < end)
        end = disk->real_size;
    if (partition != nullptr && partition->part_size != 0 && partition->part_offset + partition->part_size < end)
        end = partition->part_offset + partition->part_size;
    return found_file_within(file, n, end);
}

uint64_t found_file_length(const carved_file_t *file, const disk_dev_t *disk, const part_rec_t *partition)
{
    uint64_t n = file->size;
    if (file->expected_size != 0) {
        n = file->expected_size;
        // The expected size comes from the file's own header: never trust it past
        // what the format can hold.
        if (file->descriptor != nullptr && file->descriptor->max_size != 0 && n > file->descriptor->max_size)
            n = file->descriptor->max_size;
    }
    return length_within(n, file, disk, partition);
}

uint64_t carved_export_length(const carved_file_t *file, const disk_dev_t *disk, const part_rec_t *partition)
{
    // An expected size past the carved bytes is an end the pass never reached (a
    // header ended the file first: a structure walk's cursor, or an announced length
    // that a false header cut short). Only the format's final check can confirm it on
    // the written copy; without one the export copies what was carved.
    if (file->expected_size > file->size && file->final_check == nullptr)
        return length_within(file->size, file, disk, partition);
    return found_file_length(file, disk, partition);
}

// The found copy's finishing on its written output: its final check gets a record
// like the found copy with the output as its handle and the bytes written as its
// size. An end between 1 and the bytes written cuts the file there; a rejection, an
// end past the bytes written or a size below the minimum keeps what was carved (the
// user asked for it; nothing is thrown away): the bytes written, but none past the
// carved size, which only a confirmed end may reach. Then its real name and the rename
// step. Returns 0, or -1 when the cut, the close or a rename failed.
static int finish_export(const scan_params_t *params, const carved_file_t *file, unfinished_output_t *out,
                         uint64_t written, std::string *final_path)
{
    const std::string path = out->path;
    const uint64_t carved = length_within(file->size, file, params->disk, params->partition);
    const uint64_t kept = carved != 0 && carved < written ? carved : written;
    auto *record =
        static_cast<carved_file_t *>(zalloc_or_die(std::max(sizeof(carved_file_t), carved_file_copy_size(file))));
    // A found copy's name is cut after its terminator; the record gets its own below.
    carved_file_copy(record, file);
    list_init(&record->link);
    list_init(&record->location.link);
    // Its bytes are the written copy's now: the found file's runs (after its name) are
    // no part of the record.
    record->later_runs = 0;
    // The check sees the record a written file carries: its format, and the output's
    // path as its name.
    format_stat_t stat{0, 0, file->descriptor};
    record->stat = &stat;
    snprintf(record->name, sizeof(record->name), "%s", path.c_str());
    record->handle = out->file;
    record->size = written;
    const char *why = nullptr;
    switch (written_file_check(record, params->disk, true)) {
    case WRITTEN_FILE_REJECTED: why = "its format's final check rejects it"; break;
    case WRITTEN_FILE_LONGER: why = "its format puts its end past the carved bytes"; break;
    case WRITTEN_FILE_TOO_SMALL: why = "it is smaller than its format's minimum size"; break;
    default: break;
    }
    if (why != nullptr)
        record->size = kept;
    std::string where;
    const int result = written_file_keep(record, path, &where, out);
    free(record);
    // Told under the name the file has now, when it stays.
    if (why != nullptr && !where.empty())
        log_message(LOG_LEVEL_INFO, "%s: %s; kept as carved (%llu bytes)\n", where.c_str(), why,
                    static_cast<unsigned long long>(kept));
    if (final_path != nullptr)
        *final_path = where;
    return result;
}

uint32_t carved_copy_chunk(uint32_t blocksize)
{
    return blocksize > 65536 ? blocksize : 65536;
}

int write_carved_file(scan_params_t *params, const char *folder, const carved_file_t *file,
                      const std::atomic<int32_t> *keep_going, std::string *final_path)
{
    const uint64_t chunk = carved_copy_chunk(params->blocksize);
    const uint64_t n = carved_export_length(file, params->disk, params->partition);
    if (n == 0 || params->output_folder == nullptr) {
        log_message(LOG_LEVEL_FATAL, "Cannot write to file %s: %s\n", file->name, strerror(errno));
        return CARVED_WRITE_FAILED;
    }
    // The folder's components and the name are made safe; nothing replaces a file.
    std::string rel = folder != nullptr ? folder : "";
    rel.append("/").append(safe_path_component(file->name));
    unfinished_output_t output;
    // Readable: the format's final check reads the written copy.
    if (!unfinished_output_open(params->output_folder, rel, true, &output)) {
        log_message(LOG_LEVEL_FATAL, "Cannot write to file %s: %s\n", file->name, strerror(errno));
        return CARVED_WRITE_FAILED;
    }
    FILE *out = output.file;
    const std::string &path = output.path;
    auto *buffer = static_cast<uint8_t *>(zalloc_or_die(chunk));
    bool read_error = false;
    bool write_error = false;
    bool stopped = false;
    for (uint64_t done = 0; done < n; done += chunk) {
        if (copy_stopped(keep_going)) {
            stopped = true;
            break;
        }
        const uint32_t len = static_cast<uint32_t>(n - done < chunk ? n - done : chunk);
        // What was not read is written as zeros, never as an earlier chunk; the bytes
        // come from the runs the carve took.
        const uint32_t valid = found_file_read(params->disk, file, buffer, len, done);
        if (valid < len) {
            uint64_t span = 0;
            if (!read_error)
                log_message(LOG_LEVEL_ERROR, "%s: read error at offset %llu\n", path.c_str(),
                            static_cast<unsigned long long>(found_file_place(file, done + valid, &span)));
            read_error = true;
        }
        if (fwrite(buffer, 1, len, out) != len) {
            log_message(LOG_LEVEL_FATAL, "Cannot write to file %s: %s\n", path.c_str(), strerror(errno));
            write_error = true;
            break;
        }
    }
    free(buffer);
    if (final_path != nullptr)
        *final_path = path;
    // The destination may refuse the last bytes only when they leave the stream's buffer.
    if (!stopped && !write_error && fflush(out) != 0) {
        log_message(LOG_LEVEL_FATAL, "Cannot write to file %s: %s\n", path.c_str(), strerror(errno));
        write_error = true;
    }
    // A file cut short by a stop or by the destination would pass for a recovered one.
    if (stopped || write_error) {
        if (stopped)
            log_message(LOG_LEVEL_INFO, "%s: stopped; %s removed\n", file->name, path.c_str());
        unfinished_output_discard(&output);
        return stopped ? CARVED_WRITE_STOPPED : CARVED_WRITE_FAILED;
    }
    // A whole, clean copy is finished; the finishing does not look at the stop flag,
    // so a stop that comes now leaves a complete file, finished or not.
    if (!read_error)
        return finish_export(params, file, &output, n, final_path);
    // Zeros where the disk could not be read: the best copy there is, kept as it is.
    if (!unfinished_output_finish(&output, final_path)) {
        log_message(LOG_LEVEL_FATAL, "Cannot write to file %s: %s\n", path.c_str(), strerror(errno));
        return CARVED_WRITE_FAILED;
    }
    return CARVED_WRITE_READ_ERRORS;
}

// Copies the found file's first length bytes (from its runs) to out in chunks.
// *refused is set when a write failed; false when that or a read failed (unread bytes
// are written as zeros).
static bool copy_found_file(disk_dev_t *disk, const carved_file_t *file, uint64_t length, FILE *out,
                            uint8_t *buffer, uint32_t chunk, bool *refused)
{
    bool ok = true;
    *refused = false;
    for (uint64_t done = 0; done < length && !*refused; done += chunk) {
        const uint32_t len = static_cast<uint32_t>(length - done < chunk ? length - done : chunk);
        if (found_file_read(disk, file, buffer, len, done) != len)
            ok = false;
        if (fwrite(buffer, 1, len, out) != len)
            *refused = true;
    }
    return ok && !*refused;
}

int write_carved_files(disk_dev_t *disk, list_head_t *list)
{
    const uint32_t chunk = 65536;
    auto *buffer = static_cast<uint8_t *>(zalloc_or_die(chunk));
    int result = 0;
    list_for_each(pos, list) {
        const carved_file_t *file = list_entry(pos, carved_file_t, link);
        const uint64_t n = found_file_length(file, disk, nullptr);
        if (n == 0) {
            log_message(LOG_LEVEL_FATAL, "Cannot write to file %s: %s\n", file->name, "nothing to write");
            result = -1;
            continue;
        }
        const std::string name = file->name;
        const size_t slash = name.rfind('/');
        unfinished_output_t out;
        if (!unfinished_output_open(slash == std::string::npos ? "." : name.substr(0, slash),
                                    safe_path_component(name.substr(slash == std::string::npos ? 0 : slash + 1)),
                                    false, &out)) {
            result = -1;
            continue;
        }
        bool refused = false;
        const bool whole = copy_found_file(disk, file, n, out.file, buffer, chunk, &refused);
        // Cut short by the destination, it would pass for the file.
        if (refused)
            unfinished_output_discard(&out);
        else
            refused = !unfinished_output_finish(&out, nullptr);
        if (!whole || refused) {
            log_message(LOG_LEVEL_FATAL, "Cannot write to file %s: %s\n", out.path.c_str(), strerror(errno));
            result = -1;
        }
    }
    free(buffer);
    return result;
}

uint8_t *load_file_data(const carved_file_t *file, disk_dev_t *disk, uint64_t *length)
{
    *length = 0;
    const uint64_t n = found_file_length(file, disk, nullptr);
    if (n == 0 || n > LOAD_FILE_DATA_LIMIT)
        return nullptr;
    auto *buffer = static_cast<uint8_t *>(zalloc_or_die(n));
    found_file_read(disk, file, buffer, static_cast<uint32_t>(n), 0);
    *length = n;
    return buffer;
}
