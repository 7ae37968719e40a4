// The walk that collects the files of a whole partition, and the freeing of entry lists.
#include "file_recovery/fs/dir_ctx.h"
#include "file_recovery/fs/safe_path.h"

#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/disk/run_control.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>

dir_ctx_t dir_ctx;
list_head_t found_entries = {&found_entries, &found_entries};

#define DIR_MAX_DEPTH 256

// The folders of the walk in progress: the ancestors of the current one, and every
// folder read so far. A deleted entry may point at a folder that was reused or at an
// ancestor; neither is read twice. One walk runs at a time (the scan thread).
static uint32_t dir_inode_stack[DIR_MAX_DEPTH];
static uint32_t dir_depth = 0;
static std::unordered_set<uint32_t> dir_visited;

static bool on_stack(uint32_t inode)
{
    for (uint32_t i = 0; i < dir_depth; i++)
        if (dir_inode_stack[i] == inode)
            return true;
    return false;
}

static file_entry_t *collected_copy(const file_entry_t *entry, const char *path, const std::string &name)
{
    auto *copy = static_cast<file_entry_t *>(zalloc_or_die(sizeof(file_entry_t)));
    *copy = *entry;
    std::string full = strcmp(path, "/") == 0 ? "/" + name : std::string(path) + "/" + name;
    copy->name = dup_string(full.c_str());
    return copy;
}

int dir_partition(disk_dev_t *disk, const part_rec_t *partition, dir_ctx_t *ctx, uint32_t inode)
{
    if (dir_depth >= DIR_MAX_DEPTH)
        return 1;
    // A stopped scan reads no further folder.
    if (run_control_stopped(ctx->run_control))
        return 0;
    if (dir_depth == 0)
        dir_visited.clear();
    if (ctx->verbose > 0)
        log_message(LOG_LEVEL_INFO, "\ndir_partition inode=%lu\n", static_cast<unsigned long>(inode));
    list_head_t list;
    list_init(&list);
    ctx->read_dir(disk, partition, ctx, inode, &list);
    ctx->dir_entry = nullptr;
    dir_inode_stack[dir_depth++] = inode;
    dir_visited.insert(inode);

    list_for_each(pos, &list) {
        const file_entry_t *entry = FILE_ENTRY(pos);
        // A name from the disk becomes one safe component before it joins a path.
        std::string name = safe_name_component(entry->name != nullptr ? entry->name : "");
        if ((entry->mode & 0xF000) == 0x4000) {
            if (entry->inode <= 1 || on_stack(entry->inode) || dir_visited.count(entry->inode) != 0 ||
                strcmp(entry->name, "..") == 0)
                continue;
            size_t len = strlen(ctx->path);
            size_t sep = strcmp(ctx->path, "/") == 0 ? 0 : 1;
            if (len + sep + name.size() > 1022)
                continue;
            if (sep != 0)
                ctx->path[len] = '/';
            memcpy(ctx->path + len + sep, name.c_str(), name.size() + 1);
            ctx->dir_entry = entry;
            dir_partition(disk, partition, ctx, entry->inode);
            ctx->dir_entry = nullptr;
            ctx->path[len] = '\0';
        } else if ((entry->status & FILE_STATUS_DELETED) != 0 || ctx->recovery_mode != 1) {
            file_entry_t *copy = collected_copy(entry, ctx->path, name);
            list_append(&copy->list, ctx->result_list);
        }
    }
    free_entry_list(&list);
    dir_depth--;
    return 0;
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
