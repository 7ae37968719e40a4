#include "file_recovery/carve/file_writer.h"

#include "file_recovery/carve/scan_params.h"
#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/fs/safe_path.h"
#include "platform/path.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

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
    uint64_t end = disk->disk_size;
    if (disk->real_size != 0 && disk->real_size < end)
        end = disk->real_size;
    if (partition != nullptr && partition->part_size != 0 && partition->part_offset + partition->part_size < end)
        end = partition->part_offset + partition->part_size;
    const uint64_t start = file->location.start;
    if (start >= end)
        return 0;
    return n < end - start ? n : end - start;
}

int write_carved_file(scan_params_t *params, const char *folder, const carved_file_t *file,
                      const std::atomic<int32_t> *keep_going)
{
    const uint64_t chunk = params->blocksize > 65536 ? params->blocksize : 65536;
    const uint64_t n = found_file_length(file, params->disk, params->partition);
    if (n == 0 || params->output_folder == nullptr) {
        log_message(LOG_LEVEL_FATAL, "Cannot write to file %s: %s\n", file->name, strerror(errno));
        return -1;
    }
    // The folder's components and the name are made safe; nothing replaces a file.
    std::string rel = folder != nullptr ? folder : "";
    rel.append("/").append(safe_path_component(file->name));
    std::string path;
    FILE *out = open_unique_output(params->output_folder, rel, &path);
    if (out == nullptr) {
        log_message(LOG_LEVEL_FATAL, "Cannot write to file %s: %s\n", file->name, strerror(errno));
        return -1;
    }
    auto *buffer = static_cast<uint8_t *>(zalloc_or_die(chunk));
    bool read_error = false;
    bool write_error = false;
    bool stopped = false;
    for (uint64_t done = 0; done < n; done += chunk) {
        if (keep_going != nullptr && keep_going->load() == 0) {
            stopped = true;
            break;
        }
        const uint32_t len = static_cast<uint32_t>(n - done < chunk ? n - done : chunk);
        const uint64_t at = file->location.start + done;
        int32_t got = params->disk->pread(params->disk, buffer, len, at);
        if (got != static_cast<int32_t>(len)) {
            // What was not read is written as zeros, never as an earlier chunk.
            uint32_t valid = got > 0 ? static_cast<uint32_t>(got) : 0;
            if (valid > len)
                valid = len;
            memset(buffer + valid, 0, len - valid);
            if (!read_error)
                log_message(LOG_LEVEL_ERROR, "%s: read error at offset %llu\n", path.c_str(),
                            static_cast<unsigned long long>(at + valid));
            read_error = true;
        }
        if (fwrite(buffer, 1, len, out) != len) {
            log_message(LOG_LEVEL_FATAL, "Cannot write to file %s: %s\n", path.c_str(), strerror(errno));
            write_error = true;
            break;
        }
    }
    free(buffer);
    if (fclose(out) != 0 && !write_error) {
        log_message(LOG_LEVEL_FATAL, "Cannot write to file %s: %s\n", path.c_str(), strerror(errno));
        write_error = true;
    }
    if (stopped) {
        // A file cut short by a stop would pass for a recovered one.
        unlink(host_path(path).c_str());
        return -1;
    }
    return (read_error || write_error) ? -1 : 0;
}

uint8_t *load_file_data(const carved_file_t *file, disk_dev_t *disk, uint64_t *length)
{
    *length = 0;
    const uint64_t n = found_file_length(file, disk, nullptr);
    if (n == 0 || n > LOAD_FILE_DATA_LIMIT)
        return nullptr;
    auto *buffer = static_cast<uint8_t *>(zalloc_or_die(n));
    int32_t got = disk->pread(disk, buffer, static_cast<uint32_t>(n), file->location.start);
    if (got != static_cast<int32_t>(n)) {
        uint32_t valid = got > 0 ? static_cast<uint32_t>(got) : 0;
        if (valid > n)
            valid = static_cast<uint32_t>(n);
        memset(buffer + valid, 0, n - valid);
    }
    *length = n;
    return buffer;
}
