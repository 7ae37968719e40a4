// The undelete scan: every record that the master file table's bitmap marks free is
// read, and each data stream of one with clusters still free becomes a listed entry.
#include "file_recovery/fs/ntfs/ntfs_undelete.h"

#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/fs/safe_path.h"

#include "file_recovery/disk/run_control.h"

// First record number a user file can have; the ones below belong to the file system.
#define FIRST_USER_RECORD 23
#define MFT_BITMAP_CHUNK 8192

static int stream_percent(const deleted_stream_t *stream, const deleted_record_t *record, ntfs_volume *vol)
{
    if (stream->encrypted) {
        log_message(LOG_LEVEL_DETAIL, "File is encrypted, recovery is impossible.\n");
        return -1;
    }
    if (stream->compressed) {
        log_message(LOG_LEVEL_DETAIL, "File is compressed, recovery not yet implemented.\n");
        return -1;
    }
    if (stream->resident)
        return 100;
    if (stream->runlist == nullptr) {
        log_message(LOG_LEVEL_DETAIL, "File has no runlist, hence no data.\n");
        return -1;
    }
    if (stream->runlist[0].length == 0) {
        log_message(LOG_LEVEL_DETAIL, "File has an empty runlist, hence no data.\n");
        return -1;
    }
    // Sums of lengths from disk: 128 bits so no hostile run overflows them.
    unsigned __int128 free_clusters = 0;
    unsigned __int128 lost = 0;
    for (const runlist_element *rl = stream->runlist; rl->length > 0; rl++) {
        uint64_t len = static_cast<uint64_t>(rl->length);
        if (rl->lcn == LCN_HOLE) {
            free_clusters += len;
        } else if (rl->lcn < 0) {
            if (rl->lcn == LCN_RL_NOT_MAPPED)
                log_message(LOG_LEVEL_DETAIL,
                            rl == stream->runlist ? "Missing segment at beginning, %lld clusters\n"
                                                  : "Missing segment at end, %lld clusters\n",
                            static_cast<long long>(rl->length));
            lost += len;
        } else if (rl->lcn >= vol->nr_clusters || rl->length > vol->nr_clusters - rl->lcn) {
            lost += len; // outside the volume
        } else {
            bool read_error = false;
            uint64_t used = ntfs_clusters_in_use(vol, rl->lcn, rl->length, &read_error);
            lost += used;
            free_clusters += len - used;
        }
    }
    if (free_clusters + lost == 0) {
        log_message(LOG_LEVEL_ERROR, "ERROR: Unexpected error whilst calculating percentage for inode %lld\n",
                    static_cast<long long>(record->inode));
        return -1;
    }
    return static_cast<int>(free_clusters * 100 / (free_clusters + lost));
}

int ntfs_recoverable_percent(deleted_record_t *record, ntfs_volume *vol)
{
    if (record == nullptr || vol == nullptr)
        return -1;
    if (record->directory || list_is_empty(&record->streams))
        return 0;
    int best = 0;
    list_for_each(node, &record->streams)
    {
        deleted_stream_t *stream = DELETED_STREAM(node);
        stream->percent = stream_percent(stream, record, vol);
        if (stream->percent > best)
            best = stream->percent;
    }
    return best;
}

file_entry_t *deleted_record_to_entry(const deleted_record_t *record, const deleted_stream_t *stream)
{
    // The parent path's folders are safe components already; the record's name and
    // the stream's become one each, so no name from the disk adds a path level.
    std::string name;
    if (record->preferred_parent != nullptr)
        name = std::string(record->preferred_parent) + "/";
    if (record->preferred_name != nullptr)
        name += safe_name_component(record->preferred_name);
    else
        name += "inode_" + std::to_string(record->inode);
    if (stream->name != nullptr)
        name += std::string(":") + safe_name_component(stream->name);

    file_entry_t *entry = static_cast<file_entry_t *>(zalloc_or_die(sizeof(file_entry_t)));
    entry->name = dup_string(name.c_str());
    entry->inode = static_cast<uint32_t>(record->inode);
    entry->mode = record->directory ? 0x416D : 0x8124;
    entry->size = stream->size_data > stream->size_init ? stream->size_data : stream->size_init;
    entry->atime = record->date;
    entry->mtime = record->date;
    entry->ctime = record->date;
    entry->uid = 0;
    entry->gid = 0;
    entry->status = FILE_STATUS_LIVE;
    return entry;
}

static int scan_record(ntfs_volume *vol, uint64_t mft_number, list_head_t *list)
{
    deleted_record_t *record = read_record(vol, mft_number);
    if (record == nullptr) {
        log_message(LOG_LEVEL_ERROR, "Couldn't read MFT Record %llu.\n", static_cast<unsigned long long>(mft_number));
        return 0;
    }
    int added = 0;
    if (mft_number >= FIRST_USER_RECORD && ntfs_recoverable_percent(record, vol) > 0) {
        list_for_each(node, &record->streams)
        {
            // A stream that no share can come from (compressed or encrypted: its clusters
            // hold what the file system made of the data) is not listed beside the
            // record's readable ones: its copy would be those clusters as they are.
            if (DELETED_STREAM(node)->percent < 0)
                continue;
            file_entry_t *entry = deleted_record_to_entry(record, DELETED_STREAM(node));
            log_message(LOG_LEVEL_INFO, "scan: %7lu ", static_cast<unsigned long>(entry->inode));
            log_message(LOG_LEVEL_INFO, "%9llu ", static_cast<unsigned long long>(entry->size));
            log_message(LOG_LEVEL_INFO, "%s\n", entry->name);
            list_append(&entry->list, list);
            added++;
        }
    }
    free_deleted_record(record);
    return added;
}

int ntfs_scan_deleted(struct _ntfs_volume *volume, list_head_t *list, const std::atomic<int32_t> *run_control)
{
    ntfs_log_set_levels(NTFS_LOG_LEVEL_QUIET);
    ntfs_log_set_handler(ntfs_log_handler_stderr);
    if (volume == nullptr || list == nullptr)
        return -1;
    ntfs_attr *bitmap = ntfs_attr_open(volume->mft_ni, AT_BITMAP, AT_UNNAMED, 0);
    if (bitmap == nullptr) {
        log_message(LOG_LEVEL_ERROR, "ERROR: Couldn't open $MFT/$BITMAP\n");
        return -1;
    }
    // Entries carry 32-bit record numbers.
    uint64_t records = ntfs_mft_record_count(volume);
    if (records > 0x100000000ULL)
        records = 0x100000000ULL;

    int count = 0;
    uint8_t chunk[MFT_BITMAP_CHUNK];
    bool done = false;
    for (s64 pos = 0; !done && pos < bitmap->data_size; pos += MFT_BITMAP_CHUNK) {
        s64 want = bitmap->data_size - pos < MFT_BITMAP_CHUNK ? bitmap->data_size - pos : MFT_BITMAP_CHUNK;
        s64 got = ntfs_attr_pread(bitmap, pos, want, chunk);
        if (got <= 0)
            break;
        for (s64 i = 0; !done && i < got; i++) {
            // A stopped scan reads no further record.
            if (run_control_stopped(run_control)) {
                done = true;
                break;
            }
            for (int bit = 0; bit < 8; bit++) {
                uint64_t number = static_cast<uint64_t>(pos + i) * 8 + static_cast<uint64_t>(bit);
                if (number >= records) {
                    done = true;
                    break;
                }
                if ((chunk[i] & (1u << bit)) == 0)
                    count += scan_record(volume, number, list);
            }
        }
    }
    log_message(LOG_LEVEL_INFO, "\nFiles with potentially recoverable content: %d\n", count);
    ntfs_attr_close(bitmap);
    sort_entry_list(list);
    return count;
}
