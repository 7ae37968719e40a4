#include "file_recovery/carve/file_finish.h"

#include "file_recovery/carve/scan_params.h"
#include "file_recovery/carve/search_space.h"
#include "file_recovery/disk/log.h"
#include "platform/path.h"

#include <cerrno>
#include <cstdio>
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

void carved_file_check_and_close(carved_file_t *file, scan_params_t *params, int32_t flag)
{
    const bool saving_everything = params->status == 6 || params->status == 7;
    if (!saving_everything && file->stat != nullptr && file->final_check != nullptr && flag > 0)
        file->final_check(file);
    if (file->size > params->disk->disk_size)
        file->size = params->disk->disk_size;
    if (file->size > params->disk->real_size)
        file->size = params->disk->real_size;
    if (file->stat != nullptr && file->size != 0 && file->size < file->min_size) {
        log_message(LOG_LEVEL_INFO, "%s File too small ( %llu < %llu), reject it\n", file->name,
                    static_cast<unsigned long long>(file->size), static_cast<unsigned long long>(file->min_size));
        file->size = 0;
    }
    if (file->size == 0) {
        if (flag != 2) {
            if (file->handle != nullptr)
                fclose(file->handle);
            file->handle = nullptr;
            unlink(host_path(file->name).c_str());
        }
        return;
    }
    if (file->handle != nullptr)
        fclose(file->handle);
    file->handle = nullptr;
    if (file->rename != nullptr)
        file->rename(file->name);
    params->file_count++;
    if (params->file_count % 500 == 0)
        params->folder_number = static_cast<uint32_t>(
            output_dir_make(params->output_folder, static_cast<int32_t>(params->folder_number) + 1));
    if (!saving_everything && file->stat != nullptr)
        file->stat->recovered++;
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
