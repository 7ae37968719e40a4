// exFAT folder entries to file entries: a file entry, its stream extension and its
// name entries form one set; sets whose entries are no longer in use are the deleted
// files.
#include "file_recovery/fs/exfat/exfat_internal.h"

#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/time_util.h"
#include "file_recovery/fs/dir_holes.h"
#include "file_recovery/fs/fs_util.h"
#include "file_recovery/fs/name_codec.h"

#include <cstdlib>
#include <cstring>

#define EXFAT_ENTRY_SIZE 32
#define EXFAT_IN_USE 0x80
#define EXFAT_TYPE_FILE 0x05
#define EXFAT_TYPE_STREAM 0x40
#define EXFAT_TYPE_NAME 0x41
#define EXFAT_TYPE_BITMAP 0x81 // in use (the root holds these two)
#define EXFAT_TYPE_UPCASE 0x82
#define EXFAT_SECONDARY 0x40 // set in the type of every secondary entry
#define EXFAT_NO_FAT_CHAIN 0x02
#define EXFAT_NAME_MAX 255
#define EXFAT_NAME_BYTES 1024 // 255 UTF-16 units as UTF-8, with room to spare

namespace {
struct open_set_t {
    file_entry_t *entry; // null when no set is open
    uint32_t remaining;  // secondary entries still expected
    uint32_t name_length;
    uint16_t units[EXFAT_NAME_MAX];
    uint32_t count;
};
} // namespace

static void finish_set(open_set_t *set)
{
    if (set->entry == nullptr)
        return;
    uint32_t n = set->count < set->name_length ? set->count : set->name_length;
    char name[EXFAT_NAME_BYTES];
    name_from_utf16(set->units, n, name, sizeof(name));
    free(set->entry->name);
    set->entry->name = dup_string(name);
    set->entry = nullptr;
    set->remaining = 0;
}

bool exfat_cluster_holds_entries(const uint8_t *cluster, uint32_t size)
{
    // Bitmap, up-case table, label, file, GUID, padding, stream, name, vendor entries.
    static const uint8_t kinds[] = {0x81, 0x82, 0x83, 0x85, 0xA0, 0xA1, 0xA2, 0xC0, 0xC1, 0xE0, 0xE1};
    for (uint32_t at = 0; at + EXFAT_ENTRY_SIZE <= size; at += EXFAT_ENTRY_SIZE) {
        const uint8_t type = cluster[at];
        if (type == 0)
            return true;
        if (memchr(kinds, type | 0x80, sizeof(kinds)) == nullptr)
            return false;
    }
    return true;
}

bool exfat_entries_name_cluster(const uint8_t *entries, uint32_t size, uint32_t cluster)
{
    for (uint32_t at = 0; at + EXFAT_ENTRY_SIZE <= size; at += EXFAT_ENTRY_SIZE) {
        const uint8_t *e = entries + at;
        if ((e[0] == (EXFAT_IN_USE | EXFAT_TYPE_STREAM) || e[0] == EXFAT_TYPE_BITMAP || e[0] == EXFAT_TYPE_UPCASE) &&
            le32_at(e, 20) == cluster)
            return true;
    }
    return false;
}

int exfat_parse_dir_entries(const uint8_t *buffer, uint32_t size, const dir_ctx_t *ctx, list_head_t *list)
{
    const auto *ex = static_cast<const exfat_priv_t *>(ctx->private_data);
    const bool with_deleted = (ctx->list_flags & LIST_FLAG_DELETED) != 0;
    open_set_t set = {};
    uint32_t count = size / EXFAT_ENTRY_SIZE;
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t *e = buffer + static_cast<size_t>(i) * EXFAT_ENTRY_SIZE;
        if ((e[0] & EXFAT_IN_USE) == 0 && !with_deleted)
            continue;
        uint8_t type = e[0] & 0x7F;
        if (set.entry != nullptr) {
            // A primary entry inside a set means the set is shorter than it claimed
            // (its slots were reused): it ends here and this entry is read afresh.
            if ((type & EXFAT_SECONDARY) == 0) {
                finish_set(&set);
            } else {
                if (type == EXFAT_TYPE_NAME)
                    for (int k = 0; k < 15 && set.count < EXFAT_NAME_MAX; k++) {
                        uint16_t u = le16_at(e, 2 + 2 * k);
                        if (u == 0)
                            break;
                        set.units[set.count++] = u;
                    }
                if (--set.remaining == 0)
                    finish_set(&set);
                continue;
            }
        }
        if (type != EXFAT_TYPE_FILE || e[1] < 2 || i + 1 >= count)
            continue;
        const uint8_t *stream = e + EXFAT_ENTRY_SIZE;
        if ((stream[0] & 0x7F) != EXFAT_TYPE_STREAM)
            continue;
        uint32_t first_cluster = le32_at(stream, 20);
        if (first_cluster < 2 || first_cluster - 2 >= ex->cluster_count)
            continue;
        auto *entry = static_cast<file_entry_t *>(zalloc_or_die(sizeof(file_entry_t)));
        uint16_t attributes = le16_at(e, 4);
        entry->name = dup_string("");
        entry->inode = first_cluster;
        entry->size = le64_at(stream, 24);
        entry->mode = ((attributes & 0x10) != 0 ? 0x4000 : 0x8000) | ((attributes & 0x01) != 0 ? 0x16D : 0x1ED);
        entry->ctime = dos_datetime_to_unix(le16_at(e, 8), le16_at(e, 10));
        entry->mtime = dos_datetime_to_unix(le16_at(e, 12), le16_at(e, 14));
        entry->atime = dos_datetime_to_unix(le16_at(e, 16), le16_at(e, 18));
        entry->status = (e[0] & EXFAT_IN_USE) != 0 ? FILE_STATUS_LIVE : FILE_STATUS_DELETED;
        entry->flags = (stream[1] & EXFAT_NO_FAT_CHAIN) != 0 ? uint32_t(ENTRY_FLAG_CONTIGUOUS) : 0u;
        list_append(&entry->list, list);
        set.entry = entry;
        set.remaining = e[1] - 1u;
        set.name_length = stream[3];
        set.count = 0;
        i++; // the stream extension belongs to the set
    }
    finish_set(&set);
    return 0;
}

namespace {
struct exfat_folder_parse_t {
    const dir_ctx_t *ctx;
    list_head_t *list;
};
} // namespace

static bool parse_folder_stretch(const uint8_t *entries, uint32_t size, bool, void *arg)
{
    const auto *p = static_cast<const exfat_folder_parse_t *>(arg);
    exfat_parse_dir_entries(entries, size, p->ctx, p->list);
    return true; // an end-of-folder entry does not end the walk
}

void exfat_parse_folder(const uint8_t *buffer, uint32_t size, const dir_holes_t *holes, const dir_ctx_t *ctx,
                        list_head_t *list)
{
    exfat_folder_parse_t p = {ctx, list};
    dir_parse_stretches(buffer, size, holes, parse_folder_stretch, &p);
}
