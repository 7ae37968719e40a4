#include "file_recovery/fs/unfinished_batch.h"

#include "file_recovery/disk/log.h"
#include "file_recovery/fs/safe_path.h"
#include "platform/path.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Numbered names tried for one file before giving up.
#define BATCH_NAME_TRIES 100000u

static thread_local unfinished_batch_t *current_batch = nullptr;

void unfinished_batch_begin(unfinished_batch_t *batch)
{
    *batch = unfinished_batch_t{};
    batch->outer = current_batch;
    current_batch = batch;
}

unfinished_batch_t *unfinished_batch_current()
{
    return current_batch;
}

// The name, or the first numbered one, that no file or folder takes on the disk and
// that is not kept for another waiting output; kept from now on. A name whose look
// fails for another reason than its absence (too long, no permission) is taken as
// free: its rename tells the reason.
static std::string keep_free_name(unfinished_batch_t *batch, const std::string &folder, const std::string &name)
{
    const std::string key = folder + "/" + name;
    const auto memo = batch->next_real.find(key);
    unsigned n = memo != batch->next_real.end() ? memo->second : 0;
    std::string candidate;
    for (; n < BATCH_NAME_TRIES; n++) {
        candidate = folder + "/" + (n == 0 ? name : numbered_name(name, n));
        const std::string host = host_path(candidate);
        struct stat st;
        if (batch->kept.count(host) == 0 && lstat(host.c_str(), &st) != 0)
            break;
    }
    if (n > 0)
        batch->next_real[key] = n + 1;
    batch->kept.insert(host_path(candidate));
    return candidate;
}

// The file system that holds folder (looked at once a folder). A folder that can't be
// looked at is counted as one of its own; its outputs' naming tells why.
static dev_t device_of(unfinished_batch_t *batch, const std::string &folder)
{
    const auto known = batch->devices.find(folder);
    if (known != batch->devices.end())
        return known->second;
    struct stat st;
    const dev_t device = stat(host_path(folder).c_str(), &st) == 0 ? st.st_dev : static_cast<dev_t>(-1);
    batch->devices[folder] = device;
    return device;
}

void unfinished_batch_wait(unfinished_batch_t *batch, const std::string &path, const std::string &folder,
                           const std::string &name, uint64_t bytes, std::string *kept)
{
    if (batch->waiting.empty())
        batch->first_wait = std::chrono::steady_clock::now();
    const std::string chosen = keep_free_name(batch, folder, name);
    batch->by_path[path] = batch->waiting.size();
    batch->waiting.push_back({path, folder, name, chosen, device_of(batch, folder)});
    batch->bytes += bytes;
    if (kept != nullptr)
        *kept = chosen;
}

// Syncs the file system that holds folder. syncfs writes what the kernel holds for
// it; a FUSE file system's own program hears only an fsync (exFAT's then writes its
// whole volume), so the folder is fsynced too. A file system that can't sync a folder
// (EINVAL) is taken as it is. 0, or the error.
static int sync_file_system(const std::string &folder)
{
    const int fd = open(host_path(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = 0;
    if (syncfs(fd) != 0)
        error = errno;
    else if (fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP)
        error = errno;
    close(fd);
    return error;
}

// Syncs one file's data alone: after its file system's sync failed, this tells which
// files the failure took. 0, or the error.
static int sync_file(const std::string &path)
{
    const int fd = open(host_path(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = fdatasync(fd) != 0 && errno != EINVAL && errno != ENOTSUP ? errno : 0;
    close(fd);
    return error;
}

// The waiting outputs' file systems: the index of the first output on each.
static std::vector<size_t> one_per_file_system(const std::vector<unfinished_waiting_t> &waiting)
{
    std::vector<size_t> firsts;
    for (size_t i = 0; i < waiting.size(); i++) {
        bool seen = false;
        for (size_t f : firsts)
            seen = seen || waiting[f].device == waiting[i].device;
        if (!seen)
            firsts.push_back(i);
    }
    return firsts;
}

// Syncs the file system of device (one of its folders given) and counts it: what was
// written there, and the names given there before, are on the disk after.
static int sync_counted(unfinished_batch_t *batch, dev_t device, const std::string &folder)
{
    batch->syncs++;
    std::erase_if(batch->unsynced_names, [device](const auto &u) { return u.first == device; });
    return sync_file_system(folder);
}

// Syncs and names every waiting output (see unfinished_batch_name).
static void name_waiting(unfinished_batch_t *batch)
{
    std::vector<unfinished_waiting_t> waiting;
    waiting.swap(batch->waiting);
    batch->by_path.clear();
    batch->kept.clear();
    batch->next_temporary.clear();
    batch->bytes = 0;
    if (waiting.empty())
        return;
    const std::vector<size_t> firsts = one_per_file_system(waiting);
    std::vector<int> errors(waiting.size(), 0);
    for (size_t f : firsts) {
        if (sync_counted(batch, waiting[f].device, waiting[f].folder) == 0)
            continue;
        for (size_t i = 0; i < waiting.size(); i++)
            if (waiting[i].device == waiting[f].device)
                errors[i] = sync_file(waiting[i].path);
    }
    for (size_t i = 0; i < waiting.size(); i++) {
        const unfinished_waiting_t &w = waiting[i];
        int error = errors[i];
        if (error == 0) {
            error = rename_no_replace(w.path, w.kept, &batch->rename_ways[w.device]);
            if (error == EEXIST) {
                std::string where;
                error = rename_to_free_name(w.path, w.folder, w.name, &where);
                if (error == 0)
                    log_message(LOG_LEVEL_INFO, "%s was taken meanwhile: named %s\n", w.kept.c_str(), where.c_str());
            }
        }
        if (error == 0)
            continue;
        log_message(LOG_LEVEL_FATAL, "Cannot write to file %s: %s\n", w.kept.c_str(), strerror(error));
        discard_output(nullptr, w.path);
        batch->failed++;
        if (batch->error == 0)
            batch->error = error;
    }
    for (size_t f : firsts)
        batch->unsynced_names.emplace_back(waiting[f].device, waiting[f].folder);
}

void unfinished_batch_name(unfinished_batch_t *batch)
{
    name_waiting(batch);
}

void unfinished_batch_before(unfinished_batch_t *batch, uint64_t size)
{
    if (batch->waiting.empty())
        return;
    const auto waited = std::chrono::steady_clock::now() - batch->first_wait;
    if (batch->waiting.size() >= UNFINISHED_BATCH_FILES || batch->bytes >= UNFINISHED_BATCH_BYTES ||
        size >= UNFINISHED_BATCH_LARGE || waited >= std::chrono::milliseconds(UNFINISHED_BATCH_MS))
        unfinished_batch_name(batch);
}

void unfinished_batch_end(unfinished_batch_t *batch)
{
    name_waiting(batch);
    while (!batch->unsynced_names.empty()) {
        const auto [device, folder] = batch->unsynced_names.back();
        // The files are whole and synced: a name that misses the disk leaves its file
        // under its temporary name after a power loss, never a real name over nothing.
        if (const int error = sync_counted(batch, device, folder))
            log_message(LOG_LEVEL_ERROR, "Cannot sync the names in %s: %s\n", folder.c_str(), strerror(error));
    }
    if (current_batch == batch)
        current_batch = batch->outer;
}

bool unfinished_waiting_path(const std::string &temporary, std::string *kept)
{
    if (current_batch == nullptr)
        return false;
    const auto it = current_batch->by_path.find(temporary);
    if (it == current_batch->by_path.end())
        return false;
    *kept = current_batch->waiting[it->second].kept;
    return true;
}

bool unfinished_waiting_rename(const std::string &temporary, const std::string &name, std::string *kept)
{
    if (current_batch == nullptr)
        return false;
    const auto it = current_batch->by_path.find(temporary);
    if (it == current_batch->by_path.end())
        return false;
    unfinished_waiting_t &w = current_batch->waiting[it->second];
    current_batch->kept.erase(host_path(w.kept));
    w.name = name;
    w.kept = keep_free_name(current_batch, w.folder, name);
    *kept = w.kept;
    return true;
}

bool unfinished_name_kept(const std::string &path)
{
    return current_batch != nullptr && current_batch->kept.count(host_path(path)) != 0;
}
