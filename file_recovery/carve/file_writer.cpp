#include "file_recovery/carve/file_writer.h"

#include "file_recovery/carve/scan_params.h"
#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/log.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

// Longest path the writer builds; a longer one fails instead of being cut.
static const size_t WRITER_PATH_MAX = 2047;
// Longest name of one path component in bytes.
static const size_t WRITER_NAME_MAX = 255;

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

// One path component that can't leave its folder: separators, ':' and control
// characters become '_', "." and ".." are replaced, and a name longer than
// WRITER_NAME_MAX is shortened keeping its extension.
static std::string safe_component(const std::string &in)
{
    std::string out;
    for (unsigned char c : in)
        out += (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':') ? '_' : static_cast<char>(c);
    if (out.empty() || out == "." || out == "..")
        return "_";
    if (out.size() > WRITER_NAME_MAX) {
        size_t dot = out.rfind('.');
        std::string ext = (dot != std::string::npos && dot > 0 && out.size() - dot < WRITER_NAME_MAX / 2)
                              ? out.substr(dot)
                              : std::string();
        size_t keep = WRITER_NAME_MAX - ext.size();
        while (keep > 0 && (static_cast<unsigned char>(out[keep]) & 0xc0) == 0x80)
            keep--; // never cut a UTF-8 sequence
        out.resize(keep);
        out.append(ext);
    }
    return out;
}

// "name.ext" -> "name (k).ext"
static std::string numbered_name(const std::string &name, unsigned k)
{
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        dot = name.size();
    std::string out = name.substr(0, dot);
    out.append(" (").append(std::to_string(k)).append(")").append(name, dot, std::string::npos);
    return out;
}

// The folder the file goes to: the output root (its '\' turned into '/'), then the
// given folder's components, each made safe.
static std::string export_folder(const char *root, const char *folder)
{
    std::string dir = root;
    for (char &c : dir)
        if (c == '\\')
            c = '/';
    std::string part;
    for (const char *p = folder;; p++) {
        if (*p == '/' || *p == '\\' || *p == '\0') {
            if (!part.empty() && part != ".")
                dir.append("/").append(safe_component(part));
            part.clear();
            if (*p == '\0')
                break;
        } else {
            part += *p;
        }
    }
    return dir;
}

// Creates the output file without replacing anything; the path it got goes to path.
static FILE *create_unique(const std::string &dir, const std::string &name, std::string *path)
{
    bool made_folders = false;
    for (unsigned k = 0; k < 100000; k++) {
        std::string candidate = dir;
        candidate.append("/").append(k == 0 ? name : safe_component(numbered_name(name, k)));
        if (candidate.size() > WRITER_PATH_MAX) {
            errno = ENAMETOOLONG;
            return nullptr;
        }
        FILE *f = fopen(candidate.c_str(), "w+bx");
        if (f != nullptr) {
            *path = candidate;
            return f;
        }
        if (errno == EEXIST)
            continue;
        if (errno != ENOENT || made_folders)
            return nullptr;
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        made_folders = true;
        k--; // the same name again
    }
    return nullptr;
}

int write_carved_file(scan_params_t *params, const char *folder, const carved_file_t *file)
{
    const uint64_t chunk = params->blocksize > 65536 ? params->blocksize : 65536;
    const uint64_t n = found_file_length(file, params->disk, params->partition);
    if (n == 0 || params->output_folder == nullptr) {
        log_message(LOG_LEVEL_FATAL, "Cannot write to file %s: %s\n", file->name, strerror(errno));
        return -1;
    }
    std::string path;
    FILE *out = create_unique(export_folder(params->output_folder, folder != nullptr ? folder : ""),
                              safe_component(file->name), &path);
    if (out == nullptr) {
        log_message(LOG_LEVEL_FATAL, "Cannot write to file %s: %s\n", file->name, strerror(errno));
        return -1;
    }
    auto *buffer = static_cast<uint8_t *>(zalloc_or_die(chunk));
    bool read_error = false;
    bool write_error = false;
    for (uint64_t done = 0; done < n; done += chunk) {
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
