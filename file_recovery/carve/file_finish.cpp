#include "file_recovery/carve/file_finish.h"

#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/scan_params.h"
#include "file_recovery/carve/search_space.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/fs/safe_path.h"
#include "platform/path.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

int carved_file_close(carved_file_t *file, scan_params_t *params, int32_t paranoid, list_head_t *list)
{
    if (file->stat == nullptr)
        return 0;
    if (file->handle != nullptr)
        carved_file_check_and_close(file, params, paranoid != 0 ? 1 : 0);
    if (file->size == 0) {
        file_blocks_release(file, list);
        carved_file_reset(file);
        return 0;
    }
    int gave_back = file_blocks_trim_to_size(file, list, params->blocksize);
    file_blocks_log(file, params->disk->sector_size);
    file_blocks_free(file);
    carved_file_reset(file);
    return gave_back ? 2 : 1;
}

int written_file_check(carved_file_t *file, const disk_dev_t *disk, bool run_check)
{
    const uint64_t written = file->size;
    if (run_check && file->final_check != nullptr) {
        if (file->handle != nullptr)
            fflush(file->handle);
        file->final_check(file);
    }
    // A size of 0 is one the disk does not know.
    if (disk != nullptr && disk->disk_size != 0 && file->size > disk->disk_size)
        file->size = disk->disk_size;
    if (disk != nullptr && disk->real_size != 0 && file->size > disk->real_size)
        file->size = disk->real_size;
    if (file->size == 0)
        return WRITTEN_FILE_REJECTED;
    if (file->size > written) {
        file->size = written;
        return WRITTEN_FILE_LONGER;
    }
    if (file->size < file->min_size)
        return WRITTEN_FILE_TOO_SMALL;
    return WRITTEN_FILE_KEPT;
}

// Shortens the stream's file to size bytes; never makes it longer.
static int written_file_cut(FILE *stream, uint64_t size)
{
    if (fflush(stream) != 0)
        return -1;
    const int fd = fileno(stream);
    struct stat st;
    if (fstat(fd, &st) != 0)
        return -1;
    if (static_cast<uint64_t>(st.st_size) <= size)
        return 0;
    return ftruncate(fd, static_cast<off_t>(size));
}

int written_file_keep(carved_file_t *file, const std::string &path, std::string *final_path,
                      unfinished_output_t *unfinished)
{
    int result = 0;
    // Where the file is: unfinished's path changes as it takes its real name.
    std::string at = path;
    if (final_path != nullptr)
        *final_path = at;
    if (file->handle != nullptr) {
        // A failed cut leaves the whole written file: longer than its format says,
        // never shorter. One under its temporary name never takes its real name so.
        if (written_file_cut(file->handle, file->size) != 0) {
            log_message(LOG_LEVEL_ERROR, "Cannot cut %s to %llu bytes: %s\n", at.c_str(),
                        static_cast<unsigned long long>(file->size), strerror(errno));
            if (unfinished != nullptr) {
                unfinished_output_discard(unfinished);
                file->handle = nullptr;
                if (final_path != nullptr)
                    final_path->clear();
                return -1;
            }
            result = -1;
        }
        // An unfinished output's stream is closed as it takes its real name.
        if (unfinished == nullptr && fclose(file->handle) != 0 && result == 0) {
            log_message(LOG_LEVEL_FATAL, "Cannot write to file %s: %s\n", at.c_str(), strerror(errno));
            result = -1;
        }
        file->handle = nullptr;
    }
    // Whole and cut: it takes its real name now, or goes.
    if (unfinished != nullptr) {
        if (!unfinished_output_finish(unfinished, &at)) {
            log_message(LOG_LEVEL_FATAL, "Cannot write to file %s: %s\n", at.c_str(), strerror(errno));
            if (final_path != nullptr)
                final_path->clear();
            return -1;
        }
        if (final_path != nullptr)
            *final_path = at;
    }
    if (file->rename == nullptr)
        return result;
    // Where the rename step finds the file: under its temporary name while it waits in
    // a batch for the name kept for it (at), which the step may change.
    const std::string lies = unfinished != nullptr ? unfinished->path : at;
    rename_outcome_reset();
    file->rename(lies.c_str());
    std::string where;
    const int error = rename_outcome(lies, &where);
    if (where == lies)
        where = at;
    if (error != 0) {
        log_message(LOG_LEVEL_ERROR, "Cannot rename %s: %s\n", at.c_str(), strerror(error));
        result = -1;
    } else if (access(host_path(lies != at ? lies : where).c_str(), F_OK) != 0) {
        // The rename step lost track of the file: nothing says where it is.
        log_message(LOG_LEVEL_ERROR, "Cannot rename %s: %s\n", at.c_str(), strerror(errno));
        where.clear();
        result = -1;
    }
    if (final_path != nullptr)
        *final_path = where;
    return result;
}

void carved_file_check_and_close(carved_file_t *file, scan_params_t *params, int32_t flag)
{
    const bool saving_everything = params->status == 6 || params->status == 7;
    const int verdict = written_file_check(file, params->disk, flag > 0 && !saving_everything && file->stat != nullptr);
    if (verdict == WRITTEN_FILE_TOO_SMALL && file->stat != nullptr) {
        log_message(LOG_LEVEL_INFO, "%s File too small ( %llu < %llu), reject it\n", file->name,
                    static_cast<unsigned long long>(file->size), static_cast<unsigned long long>(file->min_size));
        file->size = 0;
    }
    if (file->size == 0) {
        if (flag != 2)
            carved_file_discard_output(file);
        return;
    }
    std::string where;
    const int kept = written_file_keep(file, file->name, &where, file->unfinished);
    delete file->unfinished;
    file->unfinished = nullptr;
    if (kept != 0 && where.empty()) {
        // The destination refused its last steps and nothing of it stays: no file was
        // recovered. Its blocks stay its own, so no later pass meets it again.
        params->refused_count++;
        return;
    }
    // The block list is logged under the name the file has now.
    if (where.size() < sizeof(file->name))
        memcpy(file->name, where.c_str(), where.size() + 1);
    params->file_count++;
    if (params->file_count % 500 == 0)
        params->folder_number = static_cast<uint32_t>(
            output_dir_make(params->output_folder, static_cast<int32_t>(params->folder_number) + 1));
    if (!saving_everything && file->stat != nullptr)
        file->stat->recovered++;
}

int carved_file_close_bf(carved_file_t *file, scan_params_t *params, list_head_t *list)
{
    if (file->stat == nullptr)
        return 0;
    if (file->handle != nullptr)
        carved_file_check_and_close(file, params, 2);
    if (file->size != 0) {
        file_blocks_trim_to_size(file, list, params->blocksize);
        file_blocks_log(file, params->disk->sector_size);
        file_blocks_free(file);
        return 1;
    }
    // A known error offset: the fragment search tries again from the blocks it holds.
    if (file->offset_error != 0)
        return -1;
    file_blocks_release(file, list);
    if (file->handle != nullptr)
        carved_file_discard_output(file);
    carved_file_reset(file);
    return 0;
}

void carved_file_discard_output(carved_file_t *file)
{
    if (file->unfinished != nullptr) {
        // Its stream is the handle: closed there.
        unfinished_output_discard(file->unfinished);
        delete file->unfinished;
        file->unfinished = nullptr;
    } else {
        discard_output(file->handle, file->name);
    }
    file->handle = nullptr;
}

int32_t output_dir_make(const char *base, int32_t number)
{
    char path[2048];
    if (base == nullptr)
        return number;
    for (;;) {
        int n = snprintf(path, sizeof(path), "%s.%d", base, number);
        if (n < 0 || static_cast<size_t>(n) >= sizeof(path))
            return number; // never create a cut-off path
        if (mkdir(host_path(path).c_str(), 0775) == 0 || errno != EEXIST)
            return number;
        number++;
    }
}
