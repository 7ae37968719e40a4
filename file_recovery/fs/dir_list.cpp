// The walk that collects the files of a whole partition, and the freeing of entry lists.
#include "file_recovery/fs/dir_ctx.h"
#include "file_recovery/fs/safe_path.h"

#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/disk/run_control.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

dir_ctx_t dir_ctx;
list_head_t found_entries = {&found_entries, &found_entries};

#define DIR_MAX_DEPTH 256
#define DIR_PATH_MAX 1022 // ctx->path's room, less the NUL and a spare byte

// One folder read by the walk: the entries it keeps (files to collect and folder
// entries, with safe names), in the folder's order.
struct walk_folder_t {
    list_head_t entries;
};

// How a folder's entry says to read it, beyond its first cluster (or record number): an
// exFAT folder stored without a chain is one run of its size.
struct folder_reading_t {
    uint32_t flags;
    uint64_t size;
    bool operator==(const folder_reading_t &o) const { return flags == o.flags && size == o.size; }
};

static folder_reading_t reading_of(const file_entry_t *entry)
{
    return entry != nullptr ? folder_reading_t{entry->flags, entry->size} : folder_reading_t{0, 0};
}

// A walk runs in two steps. The first reads every folder once, by its first cluster
// (or record number), and notes which entry names each folder: a deleted entry may
// point at a folder that was renamed, moved or reused, and the entry that names it
// now may come later in the walk than the stale one. The second joins the paths
// through those entries only.
struct walk_t {
    disk_dev_t *disk;
    const part_rec_t *partition;
    dir_ctx_t *ctx;
    std::unordered_map<uint32_t, std::unique_ptr<walk_folder_t>> folders;
    std::unordered_map<uint32_t, const file_entry_t *> named_by;
    // How each folder was read: through the first entry met, or the one an earlier
    // walk found naming it (read_through).
    std::unordered_map<uint32_t, folder_reading_t> read_as;
    const std::unordered_map<uint32_t, file_entry_t> *read_through;
    uint32_t stack[DIR_MAX_DEPTH]; // the folders being read or joined, from the start
    uint32_t depth;
};

static bool on_stack(const walk_t *w, uint32_t inode)
{
    return std::find(w->stack, w->stack + w->depth, inode) != w->stack + w->depth;
}

static bool is_folder(const file_entry_t *entry)
{
    return (entry->mode & 0xF000) == 0x4000;
}

// Appends name to ctx->path as a new last component: the length before, or -1 (the
// path unchanged) when the result would not fit.
static long path_push(dir_ctx_t *ctx, const char *name)
{
    size_t len = strlen(ctx->path);
    size_t sep = strcmp(ctx->path, "/") == 0 ? 0 : 1;
    size_t n = strlen(name);
    if (len + sep + n > DIR_PATH_MAX)
        return -1;
    if (sep != 0)
        ctx->path[len] = '/';
    memcpy(ctx->path + len + sep, name, n + 1);
    return static_cast<long>(len);
}

// The latest of an entry's times: a renamed entry set is written with the old set's
// times, and any later change to the folder (a file added or deleted in it) moves its
// modification time on, while the stale set keeps what it had.
static int64_t latest_time(const file_entry_t *entry)
{
    return std::max({entry->mtime, entry->atime, entry->ctime});
}

// Whether challenger, met after holder, names the folder instead: a live entry before
// a deleted one, else the one written last; on a tie the first met stays.
static bool names_folder_instead(const file_entry_t *challenger, const file_entry_t *holder)
{
    bool challenger_live = (challenger->status & FILE_STATUS_DELETED) == 0;
    bool holder_live = (holder->status & FILE_STATUS_DELETED) == 0;
    if (challenger_live != holder_live)
        return challenger_live;
    return latest_time(challenger) > latest_time(holder);
}

static void read_folder(walk_t *w, uint32_t inode, const file_entry_t *self);

// Keeps a folder entry and reads the folder it names, unless already read.
static void keep_folder_entry(walk_t *w, const file_entry_t *entry)
{
    dir_ctx_t *ctx = w->ctx;
    long len = path_push(ctx, entry->name);
    if (len < 0)
        return;
    if (w->folders.count(entry->inode) == 0)
        read_folder(w, entry->inode, entry);
    ctx->path[len] = '\0';
    if (w->folders.count(entry->inode) == 0)
        return;
    auto holder = w->named_by.find(entry->inode);
    if (holder == w->named_by.end())
        w->named_by[entry->inode] = entry;
    else if (names_folder_instead(entry, holder->second))
        holder->second = entry;
}

// Reads a folder and, depth first, the folders below it that no earlier entry led to.
static void read_folder(walk_t *w, uint32_t inode, const file_entry_t *self)
{
    dir_ctx_t *ctx = w->ctx;
    // A stopped scan reads no further folder.
    if (w->depth >= DIR_MAX_DEPTH || run_control_stopped(ctx->run_control))
        return;
    if (ctx->verbose > 0)
        log_message(LOG_LEVEL_INFO, "\ndir_partition inode=%lu\n", static_cast<unsigned long>(inode));
    auto folder = std::make_unique<walk_folder_t>();
    list_init(&folder->entries);
    list_head_t *kept = &folder->entries;
    auto chosen = w->read_through->find(inode);
    if (chosen != w->read_through->end())
        self = &chosen->second;
    w->read_as[inode] = reading_of(self);
    ctx->dir_entry = self;
    list_head_t list;
    list_init(&list);
    ctx->read_dir(w->disk, w->partition, ctx, inode, &list);
    ctx->dir_entry = nullptr;
    w->folders[inode] = std::move(folder);
    w->stack[w->depth++] = inode;

    list_for_each_safe(pos, n, &list) {
        file_entry_t *entry = FILE_ENTRY(pos);
        bool keep;
        if (is_folder(entry))
            // A folder's entry for itself, for its parent or for a folder above it
            // leads back up: never followed.
            keep = entry->inode > 1 && entry->name != nullptr && strcmp(entry->name, "..") != 0 &&
                   !on_stack(w, entry->inode);
        else
            keep = (entry->status & FILE_STATUS_DELETED) != 0 || ctx->recovery_mode != 1;
        list_unlink(pos);
        if (!keep) {
            free(entry->name);
            free(entry);
            continue;
        }
        // A name from the disk becomes one safe component before it joins a path.
        std::string name = safe_name_component(entry->name != nullptr ? entry->name : "");
        free(entry->name);
        entry->name = dup_string(name.c_str());
        list_append(pos, kept);
        if (is_folder(entry))
            keep_folder_entry(w, entry);
    }
    w->depth--;
}

// Moves a folder's files to the result list under their full paths, and joins the
// folders that its entries name.
static void join_folder(walk_t *w, uint32_t inode)
{
    dir_ctx_t *ctx = w->ctx;
    auto folder = w->folders.find(inode);
    if (folder == w->folders.end() || w->depth >= DIR_MAX_DEPTH)
        return;
    list_head_t *entries = &folder->second->entries;
    w->stack[w->depth++] = inode;
    list_for_each_safe(pos, n, entries) {
        file_entry_t *entry = FILE_ENTRY(pos);
        if (!is_folder(entry)) {
            std::string full = strcmp(ctx->path, "/") == 0 ? std::string("/") + entry->name
                                                          : std::string(ctx->path) + "/" + entry->name;
            free(entry->name);
            entry->name = dup_string(full.c_str());
            list_unlink(pos);
            list_append(pos, ctx->result_list);
            continue;
        }
        auto named = w->named_by.find(entry->inode);
        if (named == w->named_by.end() || named->second != entry || on_stack(w, entry->inode))
            continue;
        long len = path_push(ctx, entry->name);
        if (len < 0)
            continue;
        // Each folder is joined once.
        w->named_by.erase(named);
        join_folder(w, entry->inode);
        ctx->path[len] = '\0';
    }
    w->depth--;
}

static void free_walk(walk_t *w)
{
    for (auto &folder : w->folders)
        free_entry_list(&folder.second->entries);
}

// Walks in which the folders read through an entry other than the one naming them are
// read again through that one, at most.
#define DIR_WALK_ROUNDS 4

int dir_partition(disk_dev_t *disk, const part_rec_t *partition, dir_ctx_t *ctx, uint32_t inode)
{
    // A folder is read through the entry that names it: a renamed exFAT folder's stale
    // entry set, met first, keeps the size the folder had at the rename, so a folder
    // that grew since is read again through the set the naming chose, which may in
    // turn show more folders.
    std::unordered_map<uint32_t, file_entry_t> read_through;
    const file_entry_t *start = ctx->dir_entry;
    for (int round = 1;; round++) {
        walk_t w = {disk, partition, ctx, {}, {}, {}, &read_through, {}, 0};
        read_folder(&w, inode, start);
        bool again = false;
        for (const auto &[folder, entry] : w.named_by) {
            if (reading_of(entry) == w.read_as[folder])
                continue;
            file_entry_t chosen = *entry;
            chosen.name = nullptr;
            list_init(&chosen.list);
            read_through[folder] = chosen;
            again = true;
        }
        if (!again || round == DIR_WALK_ROUNDS || run_control_stopped(ctx->run_control)) {
            join_folder(&w, inode);
            free_walk(&w);
            return 0;
        }
        free_walk(&w);
    }
}

uint32_t free_entry_list(list_head_t *list)
{
    uint32_t count = 0;
    list_for_each_safe(pos, n, list) {
        file_entry_t *entry = FILE_ENTRY(pos);
        free(entry->name);
        list_unlink(pos);
        free(entry);
        count++;
    }
    return count;
}
