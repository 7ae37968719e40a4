#include "file_recovery/fs/unfinished_batch.h"

#include "file_recovery/disk/log.h"
#include "file_recovery/fs/safe_path.h"
#include "platform/fuse_fs.h"
#include "platform/path.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/resource.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

// Numbered names tried for one file before giving up.
#define BATCH_NAME_TRIES 100000u
// Syncs under way at most: a full batch's files, and the folders named before them.
#define BATCH_SYNCS (2 * UNFINISHED_BATCH_FILES)
// Syncs started in one call at most (fewer where the open-file limit is low: the
// descriptors opened again for them are open together).
#define BATCH_SUBMIT 64u
// A folder's sync among the queue's tags (the others are waiting outputs' indexes):
// its index in name_syncs with this bit.
#define FOLDER_TAG (1ull << 63)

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

// File systems whose names differ by case alone (a folder's listing then tells a name
// is free); any other, and an ext4 folder that folds case, is looked at name by name.
static bool names_by_case(const struct statfs &st, int fd)
{
    switch (static_cast<unsigned long>(st.f_type)) {
    case 0xEF53:     // ext2, ext3, ext4
    case 0x58465342: // XFS
    case 0x9123683E: // Btrfs
    case 0x01021994: // tmpfs
        break;
    default:
        return false;
    }
    int flags = 0;
    return ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 || (flags & FS_CASEFOLD_FL) == 0;
}

// The names lying in folder (host spelling), read once; null where it is looked at name
// by name.
static std::unordered_set<std::string> *names_in(unfinished_batch_t *batch, const std::string &host)
{
    const auto known = batch->taken.find(host);
    if (known != batch->taken.end())
        return &known->second;
    if (batch->unlisted.count(host) != 0)
        return nullptr;
    DIR *dir = opendir(host.c_str());
    struct statfs st;
    if (dir == nullptr || fstatfs(dirfd(dir), &st) != 0 || !names_by_case(st, dirfd(dir))) {
        if (dir != nullptr)
            closedir(dir);
        batch->unlisted.insert(host);
        return nullptr;
    }
    std::unordered_set<std::string> names;
    while (const struct dirent *e = readdir(dir))
        names.insert(e->d_name);
    closedir(dir);
    return &batch->taken.emplace(host, std::move(names)).first->second;
}

// The name, or the first numbered one, that no file or folder takes on the disk and
// that is not kept for another waiting output; kept from now on. A name whose look
// fails for another reason than its absence (too long, no permission) is taken as
// free: its rename tells the reason. (A name another program gives meanwhile is met by
// the rename, which refuses it.)
static std::string keep_free_name(unfinished_batch_t *batch, const std::string &folder, const std::string &name)
{
    const std::string key = folder + "/" + name;
    const auto memo = batch->next_real.find(key);
    unsigned n = memo != batch->next_real.end() ? memo->second : 0;
    std::unordered_set<std::string> *names = names_in(batch, host_path(folder));
    std::string candidate, leaf;
    for (; n < BATCH_NAME_TRIES; n++) {
        leaf = n == 0 ? name : numbered_name(name, n);
        candidate = folder + "/" + leaf;
        const std::string host = host_path(candidate);
        struct stat st;
        if (batch->kept.count(host) == 0 &&
            (names != nullptr ? names->count(leaf) == 0 : lstat(host.c_str(), &st) != 0))
            break;
    }
    if (n > 0)
        batch->next_real[key] = n + 1;
    batch->kept.insert(host_path(candidate));
    if (names != nullptr)
        names->insert(leaf);
    return candidate;
}

// Notes that a name now lies at path (a folder's listing read before knows it then).
static void name_lies(unfinished_batch_t *batch, const std::string &path, bool lies)
{
    const std::string host = host_path(path);
    const size_t slash = host.rfind('/');
    if (slash == std::string::npos)
        return;
    const auto known = batch->taken.find(host.substr(0, slash));
    if (known == batch->taken.end())
        return;
    if (lies)
        known->second.insert(host.substr(slash + 1));
    else
        known->second.erase(host.substr(slash + 1));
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

// Whether the outputs in folder (on device) are synced each alone, through the
// batch's queue: on a kernel file system, where the kernel runs syncs for us. A FUSE
// file system's own program hears the sync of one file as one of its whole volume
// (exFAT's writes everything each time): there, and where the kernel runs none, the
// file system is synced once a naming. The file system and the queue are looked at
// once.
static bool synced_alone(unfinished_batch_t *batch, dev_t device, const std::string &folder)
{
    auto known = batch->fuse.find(device);
    if (known == batch->fuse.end()) {
        struct statfs st;
        known = batch->fuse.emplace(device, statfs(host_path(folder).c_str(), &st) == 0 && statfs_is_fuse(st))
                    .first;
    }
    if (known->second)
        return false;
    if (batch->queue.context == 0 && !batch->queue_refused && !sync_queue_open(&batch->queue, BATCH_SYNCS)) {
        batch->queue_refused = true;
        log_message(LOG_LEVEL_INFO, "No syncs run side by side here (%s): a batch syncs its file system\n",
                    strerror(errno));
    }
    return !batch->queue_refused;
}

// Streams of waiting outputs kept open at most: a full batch's, where the open-file limit
// leaves as many again for everything else.
static uint32_t held_streams_max()
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur / 2 >= UNFINISHED_BATCH_FILES)
        return UNFINISHED_BATCH_FILES;
    return std::max<uint32_t>(1, static_cast<uint32_t>(limit.rlim_cur / 2));
}

bool unfinished_batch_wait(unfinished_batch_t *batch, FILE *file, const std::string &path, const std::string &folder,
                           const std::string &name, uint64_t bytes, std::string *kept)
{
    const dev_t device = device_of(batch, folder);
    const bool alone = synced_alone(batch, device, folder);
    if (batch->held_max == 0)
        batch->held_max = held_streams_max();
    // A stream kept open is the descriptor its queued sync takes, with no second open;
    // where the limit is low, it is opened again then.
    if (file != nullptr && (!alone || batch->held + 1 >= batch->held_max)) {
        if (fclose(file) != 0)
            return false;
        file = nullptr;
    }
    if (file != nullptr)
        batch->held++;
    if (batch->waiting.empty())
        batch->first_wait = std::chrono::steady_clock::now();
    const std::string chosen = keep_free_name(batch, folder, name);
    batch->by_path[path] = batch->waiting.size();
    batch->waiting.push_back({path, folder, name, chosen, device, alone, file});
    batch->bytes += bytes;
    if (kept != nullptr)
        *kept = chosen;
    return true;
}

// Syncs the file system that holds folder. syncfs writes what the kernel holds for
// it; a FUSE file system's own program hears only an fsync (exFAT's then writes its
// whole volume), so the folder is fsynced too. A file system that can't sync a folder
// (EINVAL) is taken as it is. 0, or the error. (It waits for whatever other programs
// wrote there too: only for the outputs not synced alone.)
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

static int open_to_sync(const std::string &path, bool folder)
{
    return open(host_path(path).c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
}

// Syncs one file's data, or a folder's names, alone, here and now: after its file
// system's sync failed, this tells which files the failure took. 0, or the error.
static int sync_one(const std::string &path, bool folder)
{
    const int fd = open_to_sync(path, folder);
    if (fd < 0)
        return errno;
    const int error = (folder ? fsync(fd) : fdatasync(fd)) != 0 && errno != EINVAL && errno != ENOTSUP ? errno : 0;
    close(fd);
    return error;
}

// Closes a waiting output's stream kept open. 0, or the close's error.
static int close_held(unfinished_batch_t *batch, unfinished_waiting_t *w)
{
    if (w->file == nullptr)
        return 0;
    const int error = fclose(w->file) != 0 ? errno : 0;
    w->file = nullptr;
    batch->held--;
    return error;
}

// Notes a name sync's end: a failure is logged with its folder.
static void name_sync_told(unfinished_name_sync_t *sync, int error)
{
    sync->error = error;
    if (error != 0)
        log_message(LOG_LEVEL_ERROR, "Cannot sync the names in %s: %s\n", sync->folder.c_str(), strerror(error));
}

// Syncs the file system of device (one of its folders given) and counts it: what was
// written there, and the names given there before, are on the disk after. Where it
// fails, each folder whose names wait for it is synced alone. 0, or the error.
static int sync_counted(unfinished_batch_t *batch, dev_t device, const std::string &folder)
{
    batch->syncs++;
    const int error = sync_file_system(folder);
    for (unfinished_name_sync_t &sync : batch->name_syncs)
        if (!sync.queued && sync.error < 0 && sync.device == device)
            name_sync_told(&sync, error == 0 ? 0 : sync_one(sync.folder, true));
    return error;
}

// Counts in failed the named files whose names' syncs have all been told and one of them
// failed (they stay, whole, under their names); forgets what is told.
static void count_named(unfinished_batch_t *batch)
{
    std::erase_if(batch->named, [batch](const unfinished_named_t &n) {
        int error = 0;
        for (size_t i : n.syncs) {
            const int e = batch->name_syncs[i].error;
            if (e < 0)
                return false;
            error = error != 0 ? error : e;
        }
        if (error != 0) {
            log_message(LOG_LEVEL_FATAL, "%u files named in %s are whole, but their names may not be on the disk: %s\n",
                        n.files, n.folder.c_str(), strerror(error));
            batch->failed += n.files;
            if (batch->error == 0)
                batch->error = error;
        }
        return true;
    });
    if (batch->named.empty())
        batch->name_syncs.clear();
}

// What the queue's syncs ended with: the waiting outputs' errors (by index), and
// whether each one's end was told.
struct sync_ends_t {
    unfinished_batch_t *batch;
    std::vector<int> errors;
    std::vector<char> told;
};

static void sync_ended(void *arg, uint64_t tag, int error)
{
    auto *ends = static_cast<sync_ends_t *>(arg);
    if (error == EINVAL || error == ENOTSUP)
        error = 0; // a file system that can't sync is taken as it is
    if ((tag & FOLDER_TAG) == 0) {
        if (tag < ends->errors.size()) {
            if (ends->errors[tag] == 0)
                ends->errors[tag] = error;
            ends->told[tag] = 1;
        }
        return;
    }
    std::vector<unfinished_name_sync_t> &syncs = ends->batch->name_syncs;
    const size_t i = static_cast<size_t>(tag & ~FOLDER_TAG);
    if (i < syncs.size() && syncs[i].queued && syncs[i].error < 0)
        name_sync_told(&syncs[i], error);
}

// Waits for the queue's syncs under way. Where the kernel fails to tell their ends, the
// queue is given up for the batch's life: every later batch syncs its file system, and
// the folders whose end went untold wait for their file system's next sync.
static void wait_for_queue(unfinished_batch_t *batch, sync_ends_t *ends)
{
    if (batch->queue.context == 0 || sync_queue_wait(&batch->queue, sync_ended, ends))
        return;
    if (!batch->queue_refused)
        log_message(LOG_LEVEL_ERROR, "The kernel lost the ends of the queued syncs (%s): a batch syncs its file "
                                     "system from now on\n", strerror(errno));
    batch->queue_refused = true;
    for (unfinished_name_sync_t &sync : batch->name_syncs)
        if (sync.queued && sync.error < 0)
            sync.queued = false;
}

// Starts the sync of the open file or folder fd in the batch's queue. 0 when it runs;
// else the kernel refused it (the batch's queue is refused from now on).
static int start_sync(unfinished_batch_t *batch, sync_ends_t *ends, int fd, bool folder, uint64_t tag)
{
    int error = sync_queue_start(&batch->queue, fd, !folder, tag);
    if (error == EAGAIN) { // the queue is full: what is under way ends first
        wait_for_queue(batch, ends);
        error = sync_queue_start(&batch->queue, fd, !folder, tag);
    }
    if (error != 0 && !batch->queue_refused) {
        batch->queue_refused = true;
        log_message(LOG_LEVEL_INFO, "The kernel refused a sync (%s): a batch syncs its file system\n",
                    strerror(error));
    }
    return error;
}

// Syncs the data of each waiting output synced alone, its own fdatasync, all of them
// under way at once (the file system joins them into a few journal commits), and
// waits for them and for the folders' syncs of the naming before. Each waits for its
// own file only, never for what other programs wrote to that file system. One the
// kernel refuses, and those after it, wait for their file system's sync instead, and so
// do those whose end the kernel failed to tell. The errors, by index.
static std::vector<int> sync_alone(unfinished_batch_t *batch, std::vector<unfinished_waiting_t> *waiting)
{
    sync_ends_t ends{batch, std::vector<int>(waiting->size(), 0), std::vector<char>(waiting->size(), 0)};
    // Started a few at a time, in one call each; the descriptors opened again (past the
    // open-file limit's room) are closed as each few is under way.
    std::vector<size_t> chunk;
    std::vector<int> fds;
    std::vector<uint64_t> tags;
    const auto start_chunk = [&] {
        uint32_t started = 0;
        while (started < fds.size() && !batch->queue_refused) {
            int error = 0;
            started += sync_queue_start_many(&batch->queue, fds.data() + started, tags.data() + started,
                                             static_cast<uint32_t>(fds.size() - started), true, &error);
            if (error == EAGAIN) { // the queue is full: what is under way ends first
                wait_for_queue(batch, &ends);
            } else if (error != 0) {
                batch->queue_refused = true;
                log_message(LOG_LEVEL_INFO, "The kernel refused a sync (%s): a batch syncs its file system\n",
                            strerror(error));
            }
        }
        for (size_t k = 0; k < chunk.size(); k++) {
            unfinished_waiting_t &w = (*waiting)[chunk[k]];
            // The kernel holds the file until its sync ends.
            const int closed = w.file != nullptr ? close_held(batch, &w) : close(fds[k]) != 0 ? errno : 0;
            w.synced_alone = k < started;
            ends.errors[chunk[k]] = closed;
            ends.told[chunk[k]] = closed != 0;
        }
        chunk.clear();
        fds.clear();
        tags.clear();
    };
    // Newest first: the C library finds a stream it closes by walking its list of open
    // streams from the newest, and a batch holds hundreds.
    for (size_t i = waiting->size(); i-- > 0;) {
        unfinished_waiting_t &w = (*waiting)[i];
        if (!w.synced_alone || batch->queue_refused) {
            w.synced_alone = false;
            ends.errors[i] = close_held(batch, &w);
            continue;
        }
        const int fd = w.file != nullptr ? fileno(w.file) : open_to_sync(w.path, false);
        if (fd < 0) {
            ends.errors[i] = errno;
            ends.told[i] = 1;
            continue;
        }
        chunk.push_back(i);
        fds.push_back(fd);
        tags.push_back(i);
        if (chunk.size() >= std::min<uint32_t>(BATCH_SUBMIT, std::max<uint32_t>(1, batch->held_max / 4)))
            start_chunk();
    }
    start_chunk();
    wait_for_queue(batch, &ends);
    for (size_t i = 0; i < waiting->size(); i++)
        if ((*waiting)[i].synced_alone && ends.told[i] == 0)
            (*waiting)[i].synced_alone = false; // synced again with its file system
    return ends.errors;
}

static std::string parent_of(const std::string &folder)
{
    const size_t slash = folder.find_last_of("/\\");
    return slash == std::string::npos || slash == 0 ? std::string() : folder.substr(0, slash);
}

// Adds to folders those whose syncs put the names given in folder (on device) on the
// disk: the folder itself and, for a folder the batch had not met, its parent, which
// holds its own name (a folder this writer made is not on the disk before), and so up
// its parents on that file system to one met before.
static void name_folders(unfinished_batch_t *batch, dev_t device, const std::string &folder,
                         std::vector<std::string> *folders)
{
    folders->push_back(folder);
    for (std::string at = folder; batch->met.insert(at).second;) {
        at = parent_of(at);
        if (at.empty() || device_of(batch, at) != device)
            break;
        folders->push_back(at);
    }
}

// The syncs the names given at one naming wait for, each folder once: folder -> its
// index in name_syncs.
struct naming_syncs_t {
    unfinished_batch_t *batch;
    std::unordered_map<std::string, size_t> at;
    std::unordered_map<std::string, size_t> group; // folder named in -> its index in named
};

// Notes a file named in w's folder: its folder's sync (and those of the parents that
// hold new folders' names) is to come, queued where the file was synced alone, else
// with its file system's next sync.
static void note_named(naming_syncs_t *n, const unfinished_waiting_t &w)
{
    unfinished_batch_t *batch = n->batch;
    const auto known = n->group.find(w.folder);
    if (known != n->group.end()) {
        batch->named[known->second].files++;
        return;
    }
    std::vector<std::string> folders;
    name_folders(batch, w.device, w.folder, &folders);
    unfinished_named_t named{w.folder, 1, {}};
    for (const std::string &folder : folders) {
        auto [it, added] = n->at.emplace(folder, batch->name_syncs.size());
        if (added)
            batch->name_syncs.push_back({folder, w.device, w.synced_alone, -1});
        named.syncs.push_back(it->second);
    }
    n->group.emplace(w.folder, batch->named.size());
    batch->named.push_back(std::move(named));
}

// Starts the syncs of the folders where names were given on the queue's road: they end
// while the next batch is written, and that batch's naming waits for them. One the
// queue does not take is synced here and now.
static void start_name_syncs(unfinished_batch_t *batch, const naming_syncs_t &n)
{
    std::vector<std::pair<std::string, size_t>> folders(n.at.begin(), n.at.end());
    std::sort(folders.begin(), folders.end());
    sync_ends_t ends{batch, {}, {}};
    for (const auto &[folder, i] : folders) {
        if (!batch->name_syncs[i].queued)
            continue;
        const int fd = batch->queue_refused ? -1 : open_to_sync(folder, true);
        const bool queued = fd >= 0 && start_sync(batch, &ends, fd, true, FOLDER_TAG | i) == 0;
        if (fd >= 0)
            close(fd);
        if (!queued) {
            batch->name_syncs[i].queued = false;
            name_sync_told(&batch->name_syncs[i], sync_one(folder, true));
        }
    }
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
    std::vector<int> errors = sync_alone(batch, &waiting);
    if (waiting.empty()) {
        count_named(batch);
        return;
    }
    std::vector<size_t> firsts; // the first output on each file system synced whole
    for (size_t i = 0; i < waiting.size(); i++) {
        const unfinished_waiting_t &w = waiting[i];
        if (w.synced_alone || errors[i] != 0)
            continue;
        bool seen = false;
        for (size_t f : firsts)
            seen = seen || waiting[f].device == w.device;
        if (seen)
            continue;
        firsts.push_back(i);
        if (sync_counted(batch, w.device, w.folder) == 0)
            continue;
        for (size_t j = i; j < waiting.size(); j++)
            if (!waiting[j].synced_alone && waiting[j].device == w.device && errors[j] == 0)
                errors[j] = sync_one(waiting[j].path, false);
    }
    count_named(batch);
    naming_syncs_t syncs{batch, {}, {}};
    for (size_t i = 0; i < waiting.size(); i++) {
        const unfinished_waiting_t &w = waiting[i];
        int error = errors[i];
        if (error == 0) {
            error = rename_no_replace(w.path, w.kept, &batch->rename_ways[w.device]);
            if (error == EEXIST) {
                std::string where;
                error = rename_to_free_name(w.path, w.folder, w.name, &where);
                if (error == 0) {
                    log_message(LOG_LEVEL_INFO, "%s was taken meanwhile: named %s\n", w.kept.c_str(), where.c_str());
                    name_lies(batch, where, true);
                }
            }
        }
        if (error == 0) {
            note_named(&syncs, w);
            continue;
        }
        log_message(LOG_LEVEL_FATAL, "Cannot write to file %s: %s\n", w.kept.c_str(), strerror(error));
        discard_output(nullptr, w.path);
        name_lies(batch, w.kept, false);
        batch->failed++;
        if (batch->error == 0)
            batch->error = error;
    }
    start_name_syncs(batch, syncs);
    count_named(batch);
}

void unfinished_batch_name(unfinished_batch_t *batch)
{
    name_waiting(batch);
}

bool unfinished_batch_due(const unfinished_batch_t *batch, uint64_t size)
{
    if (batch->waiting.empty())
        return false;
    const auto waited = std::chrono::steady_clock::now() - batch->first_wait;
    return batch->waiting.size() >= UNFINISHED_BATCH_FILES || batch->bytes >= UNFINISHED_BATCH_BYTES ||
           size >= UNFINISHED_BATCH_LARGE || waited >= std::chrono::milliseconds(UNFINISHED_BATCH_MS);
}

void unfinished_batch_before(unfinished_batch_t *batch, uint64_t size)
{
    if (unfinished_batch_due(batch, size))
        unfinished_batch_name(batch);
}

bool unfinished_batch_busy(const unfinished_batch_t *batch)
{
    return !batch->waiting.empty() || !batch->named.empty() || batch->queue.started > 0;
}

void unfinished_batch_end(unfinished_batch_t *batch)
{
    name_waiting(batch);
    sync_ends_t ends{batch, {}, {}};
    wait_for_queue(batch, &ends);
    sync_queue_close(&batch->queue);
    // The names that wait for their file system's sync: each file system once.
    for (bool more = true; more;) {
        more = false;
        for (const unfinished_name_sync_t &sync : batch->name_syncs) {
            if (!sync.queued && sync.error < 0) {
                const unfinished_name_sync_t first = sync;
                sync_counted(batch, first.device, first.folder);
                more = true;
                break;
            }
        }
    }
    count_named(batch);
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
    name_lies(current_batch, w.kept, false);
    w.name = name;
    w.kept = keep_free_name(current_batch, w.folder, name);
    *kept = w.kept;
    return true;
}

bool unfinished_name_kept(const std::string &path)
{
    return current_batch != nullptr && current_batch->kept.count(host_path(path)) != 0;
}

void unfinished_name_taken(const std::string &path)
{
    if (current_batch != nullptr)
        name_lies(current_batch, path, true);
}
