// An NTFS partition opened as a folder context (the mount kept while the same partition
// is opened again), and its live folders as file entries: one per folder, one per data
// stream of a file (a named stream as "name:stream", status 4).
#include "file_recovery/fs/ntfs/ntfs_internal.h"

#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/disk/time_util.h"

static ntfs_ctx_priv_t *mount_of(const dir_ctx_t *ctx)
{
    if (ctx->close != ntfs_dir_close || ctx->private_data == nullptr)
        return nullptr;
    ntfs_ctx_priv_t *cp = static_cast<ntfs_ctx_priv_t *>(ctx->private_data);
    return cp->ctx == ctx && cp->volume != nullptr ? cp : nullptr;
}

static void fill_context(dir_ctx_t *ctx, ntfs_ctx_priv_t *cp, int verbose)
{
    snprintf(ctx->path, sizeof(ctx->path), "/");
    ctx->start_inode = FILE_root;
    ctx->verbose = verbose;
    ctx->list_flags = LIST_FLAG_NTFS_STREAMS;
    ctx->fs_kind = 2;
    ctx->read_dir = ntfs_dir;
    ctx->copy_file = ntfs_copy;
    ctx->copy_to_memory = nullptr;
    ctx->close = ntfs_dir_close;
    ctx->private_data = cp;
}

int ntfs_dir_open(disk_dev_t *disk, const part_rec_t *partition, dir_ctx_t *ctx, int verbose)
{
    ntfs_log_set_levels(NTFS_LOG_LEVEL_VERBOSE);
    ntfs_log_set_handler(ntfs_log_handler_stderr);

    // Opening the same partition again (the live listing after the scan) keeps the
    // mount; a mount of anything else is released, so none is left behind.
    ntfs_ctx_priv_t *held = mount_of(ctx);
    if (held != nullptr) {
        const ntfs_dev_priv_t *dp = held->dev_priv;
        if (dp->disk == disk && dp->partition.part_offset == partition->part_offset &&
            dp->partition.part_size == partition->part_size) {
            held->list = nullptr;
            fill_context(ctx, held, verbose);
            return 0;
        }
        ntfs_dir_close(ctx);
    }

    ntfs_ctx_priv_t *cp = ntfs_mount(disk, partition);
    if (cp == nullptr)
        return -1;
    cp->ctx = ctx;
    fill_context(ctx, cp, verbose);
    return 0;
}

void ntfs_dir_close(dir_ctx_t *ctx)
{
    ntfs_ctx_priv_t *cp = mount_of(ctx);
    if (cp == nullptr)
        return;
    ntfs_unmount(cp);
    ctx->private_data = nullptr;
}

struct _ntfs_volume *ntfs_volume_of_ctx(const dir_ctx_t *ctx)
{
    ntfs_ctx_priv_t *cp = mount_of(ctx);
    return cp != nullptr ? cp->volume : nullptr;
}

static file_entry_t *new_entry(const file_entry_t *model, const std::string &name)
{
    file_entry_t *entry = static_cast<file_entry_t *>(zalloc_or_die(sizeof(file_entry_t)));
    *entry = *model;
    entry->name = dup_string(name.c_str());
    return entry;
}

// Times of $STANDARD_INFORMATION: the library keeps a copy in every inode it opens
// (and opens none without that attribute).
static void set_times(file_entry_t *entry, ntfs_inode *ni)
{
    entry->ctime = ntfs_time_to_unix(static_cast<uint64_t>(sle64_to_cpu(ni->creation_time)));
    entry->mtime = ntfs_time_to_unix(static_cast<uint64_t>(sle64_to_cpu(ni->last_data_change_time)));
    entry->atime = ntfs_time_to_unix(static_cast<uint64_t>(sle64_to_cpu(ni->last_access_time)));
}

int ntfs_dx_list_entry(void *priv, const ntfschar *name, const int name_len, const int name_type, const s64,
                       const MFT_REF mref, const unsigned dt_type)
{
    ntfs_ctx_priv_t *cp = static_cast<ntfs_ctx_priv_t *>(priv);
    if ((name_type & 3) == FILE_NAME_DOS)
        return 0;
    if (name_len < 0 || name_len > 255) {
        log_message(LOG_LEVEL_ERROR, "Cannot represent filename in current locale.\n");
        return 0;
    }
    std::string filename = ntfs_name_to_utf8(name, static_cast<size_t>(name_len));
    if (MREF(mref) < FIRST_NORMAL_RECORD && filename[0] == '$')
        return 0;

    // A record that can't be opened is left out; its siblings are still listed.
    ntfs_inode *ni = ntfs_inode_open(cp->volume, mref);
    if (ni == nullptr) {
        log_message(LOG_LEVEL_ERROR, "ntfs_dx_list_entry: can't open record %llu (%s)\n",
                    static_cast<unsigned long long>(MREF(mref)), filename.c_str());
        return 0;
    }

    file_entry_t base{};
    base.inode = static_cast<uint32_t>(MREF(mref));
    base.uid = 0;
    base.gid = 0;
    base.status = FILE_STATUS_LIVE;
    set_times(&base, ni);
    if (dt_type == NTFS_DT_DIR) {
        base.mode = 0x416D;
        base.size = 0;
        file_entry_t *dir = new_entry(&base, filename);
        list_append(&dir->list, cp->list);
    }

    // The folder entries "." and ".." are this folder and its parent: their streams
    // are listed under their own names, not again under these. A file with such a
    // name (a damaged index) is listed like any other; the walk makes the name safe.
    bool self_or_parent = dt_type == NTFS_DT_DIR && (filename == "." || filename == "..");
    ntfs_attr_search_ctx *ctx = self_or_parent ? nullptr : ntfs_attr_get_search_ctx(ni, nullptr);
    if (ctx != nullptr) {
        while (ntfs_attr_lookup(AT_DATA, nullptr, 0, CASE_SENSITIVE, 0, nullptr, 0, ctx) == 0) {
            const ATTR_RECORD *a = ctx->attr;
            // The later pieces of an attribute split over several records are not
            // streams of their own.
            if (a->non_resident && sle64_to_cpu(a->lowest_vcn) != 0)
                continue;
            if (a->name_length != 0 && (cp->ctx->list_flags & LIST_FLAG_NTFS_STREAMS) == 0)
                continue;
            file_entry_t *entry;
            if (a->name_length == 0) {
                entry = new_entry(&base, filename);
            } else {
                uint32_t name_off = le16_to_cpu(a->name_offset);
                std::string stream = "???";
                if (name_off + 2u * a->name_length <= le32_to_cpu(a->length))
                    stream = ntfs_name_to_utf8(reinterpret_cast<const uint8_t *>(a) + name_off, a->name_length);
                else
                    log_message(LOG_LEVEL_ERROR, "ERROR: Cannot translate name into current locale.\n");
                entry = new_entry(&base, filename + ":" + stream);
                entry->status = FILE_STATUS_NTFS_STREAM;
            }
            entry->mode = 0x8124;
            entry->size = a->non_resident ? static_cast<uint64_t>(sle64_to_cpu(a->data_size))
                                          : le32_to_cpu(a->value_length);
            list_append(&entry->list, cp->list);
        }
        ntfs_attr_put_search_ctx(ctx);
    }
    ntfs_inode_close(ni);
    return 0;
}

// A folder being listed from its index: what it listed, by record number.
struct index_walk_t {
    ntfs_ctx_priv_t *cp;
    std::set<uint64_t> listed;
};

static int list_index_entry(void *priv, const ntfschar *name, const int name_len, const int name_type, const s64 pos,
                            const MFT_REF mref, const unsigned dt_type)
{
    auto *walk = static_cast<index_walk_t *>(priv);
    walk->listed.insert(MREF(mref));
    return ntfs_dx_list_entry(walk->cp, name, name_len, name_type, pos, mref, dt_type);
}

// The entries of a folder whose index did not read whole that its index did not list:
// from the file records that name it as their parent.
static void list_from_records(ntfs_ctx_priv_t *cp, uint32_t folder, const std::set<uint64_t> &listed)
{
    if (cp->children == nullptr)
        cp->children = ntfs_children_find(cp->volume, cp->ctx != nullptr ? cp->ctx->run_control : nullptr);
    std::vector<const ntfs_child_t *> children;
    ntfs_children_of(cp->children, folder, &children);
    uint32_t found = 0;
    for (const ntfs_child_t *c : children) {
        if (listed.count(MREF(c->mref)) != 0 || MREF(c->mref) == folder)
            continue;
        ntfs_dx_list_entry(cp, c->name.data(), static_cast<int>(c->name.size()), c->name_type, 0, c->mref,
                           c->dt_type);
        found++;
    }
    log_message(LOG_LEVEL_INFO, "NTFS: folder %u: %u entries listed from their records.\n", folder, found);
}

int ntfs_dir(disk_dev_t *, const part_rec_t *, dir_ctx_t *ctx, uint32_t inode, list_head_t *list)
{
    ntfs_ctx_priv_t *cp = static_cast<ntfs_ctx_priv_t *>(ctx->private_data);
    if (cp == nullptr || cp->volume == nullptr)
        return -1;
    cp->list = list;
    ntfs_inode *ni = ntfs_inode_open(cp->volume, inode);
    if (ni == nullptr) {
        log_message(LOG_LEVEL_ERROR, "ntfs_dir: ntfs_inode_open failed\n");
        return -1;
    }
    if ((ni->mrec->flags & MFT_RECORD_IS_DIRECTORY) == 0) {
        log_message(LOG_LEVEL_FATAL, "ntfs_readdir BUG not MFT_RECORD_IS_DIRECTORY\n");
    } else {
        s64 pos = 0;
        index_walk_t walk;
        walk.cp = cp;
        if (ntfs_readdir(ni, &pos, &walk, list_index_entry) != 0) {
            log_message(LOG_LEVEL_ERROR, "ntfs_readdir failed for cluster %lu: %s\n", static_cast<unsigned long>(inode),
                        strerror(errno));
            list_from_records(cp, inode, walk.listed);
        }
    }
    ntfs_inode_close(ni);
    sort_entry_list(list);
    return 0;
}
