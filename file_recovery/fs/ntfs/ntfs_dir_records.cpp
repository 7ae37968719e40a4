// The entries of folders as their files' records name them. A folder's index can lose a
// sector on a failing disk while the records of its files still read: each record's
// $FILE_NAME says which folder holds it, so those records list the folder instead.
#include "file_recovery/fs/ntfs/ntfs_internal.h"

#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/disk/run_control.h"

struct ntfs_children_t {
    std::multimap<uint64_t, ntfs_child_t> by_parent; // by the parent's record number
};

ntfs_children_t *ntfs_children_find(ntfs_volume *vol, const std::atomic<int32_t> *run_control)
{
    auto *children = new ntfs_children_t;
    const uint64_t records = ntfs_mft_record_count(vol);
    auto *buffer = static_cast<uint8_t *>(zalloc_or_die(vol->mft_record_size));
    for (uint64_t n = FIRST_NORMAL_RECORD; n < records; n++) {
        if (run_control_stopped(run_control))
            break;
        // A record that does not read, or fails its checks, names nothing.
        if (ntfs_read_raw_record(vol, n, buffer) != 0)
            continue;
        auto *record = reinterpret_cast<MFT_RECORD *>(buffer);
        // A record not in use is a deleted file's; one with a base record holds the
        // overflow of another record's attributes.
        if ((record->flags & MFT_RECORD_IN_USE) == 0 || record->base_mft_record != 0)
            continue;
        ntfs_attr_search_ctx *ctx = ntfs_attr_get_search_ctx(nullptr, record);
        if (ctx == nullptr)
            continue;
        const unsigned dt_type = (record->flags & MFT_RECORD_IS_DIRECTORY) != 0 ? NTFS_DT_DIR : NTFS_DT_REG;
        ATTR_RECORD *attr;
        while ((attr = ntfs_attr_next_of_type(AT_FILE_NAME, ctx)) != nullptr) {
            // The record check has bounded the value: it holds its name whole.
            const auto *v = reinterpret_cast<const uint8_t *>(attr) + le16_to_cpu(attr->value_offset);
            ntfs_child_t child;
            child.mref = MK_MREF(n, le16_to_cpu(record->sequence_number));
            child.dt_type = dt_type;
            child.name_type = v[65];
            child.name.resize(v[64]);
            memcpy(child.name.data(), v + 66, child.name.size() * sizeof(ntfschar));
            children->by_parent.emplace(MREF(le64_at(v, 0)), std::move(child));
        }
        ntfs_attr_put_search_ctx(ctx);
    }
    free(buffer);
    log_message(LOG_LEVEL_INFO, "NTFS: %zu names found in the file records.\n", children->by_parent.size());
    return children;
}

void ntfs_children_of(const ntfs_children_t *children, uint64_t folder, std::vector<const ntfs_child_t *> *out)
{
    out->clear();
    if (children == nullptr)
        return;
    auto range = children->by_parent.equal_range(folder);
    for (auto it = range.first; it != range.second; ++it)
        out->push_back(&it->second);
}

void ntfs_children_free(ntfs_children_t *children)
{
    delete children;
}
