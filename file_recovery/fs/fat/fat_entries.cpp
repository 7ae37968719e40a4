// FAT folder entries to file entries: short names, long-name sets and the deleted
// entries whose first byte was overwritten with 0xE5.
#include "file_recovery/fs/fat/fat_internal.h"

#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/time_util.h"
#include "file_recovery/fs/dir_holes.h"
#include "file_recovery/fs/fs_util.h"
#include "file_recovery/fs/name_codec.h"

#include <cstdlib>
#include <cstring>

#define FAT_ENTRY_SIZE 32
#define FAT_DELETED 0xE5
#define FAT_ATTR_READ_ONLY 0x01
#define FAT_ATTR_LABEL 0x08
#define FAT_ATTR_DIR 0x10
#define FAT_ATTR_LONG_NAME 0x0F
#define LFN_CHARS 13
#define LFN_LIVE_PARTS 20
// A run of deleted long-name parts longer than this is not taken as a name.
#define LFN_DELETED_PARTS 78
#define FAT_NAME_BYTES 1024

namespace {
struct long_name_t {
    uint16_t units[LFN_DELETED_PARTS * LFN_CHARS + 1];
    bool present;
};
} // namespace

static bool is_long_part(const uint8_t *e)
{
    return e[11] == FAT_ATTR_LONG_NAME;
}

static bool is_label(const uint8_t *e)
{
    return !is_long_part(e) && (e[11] & FAT_ATTR_LABEL) != 0;
}

// The 13 characters of a long-name part into units[at..at+12].
static void take_long_part(const uint8_t *e, uint16_t *units)
{
    static const uint8_t offsets[LFN_CHARS] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (int i = 0; i < LFN_CHARS; i++)
        units[i] = le16_at(e, offsets[i]);
}

static uint32_t list_length_upto2(const list_head_t *list)
{
    uint32_t n = 0;
    for (const list_head_t *p = list->next; p != list && n < 2; p = p->next)
        n++;
    return n;
}

// OEM bytes up to the first blank, as text; lower-cased when the case flag says so.
static size_t short_part(const uint8_t *bytes, size_t width, bool lower, char *out, size_t out_size)
{
    size_t len = 0;
    while (len < width && bytes[len] != ' ')
        len++;
    size_t n = name_from_oem(bytes, len, out, out_size);
    if (lower)
        for (size_t i = 0; i < n; i++)
            if (out[i] >= 'A' && out[i] <= 'Z')
                out[i] = static_cast<char>(out[i] - 'A' + 'a');
    return n;
}

// The name of a short entry; false when the entry is to be skipped.
static bool short_name(const uint8_t *e, uint32_t list_flags, const list_head_t *list, char *name,
                       uint32_t first_cluster, uint32_t *status)
{
    uint8_t base[8];
    memcpy(base, e, 8);
    *status = FILE_STATUS_LIVE;
    bool deleted = base[0] == FAT_DELETED;
    if (deleted) {
        if ((list_flags & LIST_FLAG_DELETED) == 0 || first_cluster == 0)
            return false;
        for (int i = 1; i < 8; i++)
            if (base[i] == 0)
                return false;
        *status = FILE_STATUS_DELETED;
        base[0] = '_';
    } else if (base[0] == 0x05) {
        base[0] = FAT_DELETED; // a first byte 0xE5 (a CP936 lead byte) is stored as 0x05
    }
    // Byte 12 keeps the case of names that fit 8.3 in lower case.
    size_t n = short_part(base, 8, (e[12] & 0x08) != 0, name, FAT_NAME_BYTES);
    if (e[8] != ' ' && n + 2 < FAT_NAME_BYTES) {
        name[n++] = '.';
        n += short_part(e + 8, 3, (e[12] & 0x10) != 0, name + n, FAT_NAME_BYTES - n);
    }
    if (deleted && (e[11] & FAT_ATTR_DIR) != 0) {
        // The "." and ".." of a deleted folder.
        uint32_t entries = list_length_upto2(list);
        if ((entries == 0 && n == 1) || (entries == 1 && n == 2 && name[1] == '.'))
            name[0] = '.';
    }
    return true;
}

// Appends the entry for short entry e; false when its name is empty (the end).
static bool add_entry(const uint8_t *e, uint32_t list_flags, const long_name_t *lfn, bool deleted_run,
                      list_head_t *list)
{
    uint32_t cluster = (static_cast<uint32_t>(le16_at(e, 20)) << 16) | le16_at(e, 26);
    if ((list_flags & LIST_FLAG_FAT12) != 0)
        cluster &= 0xFFF;
    else if ((list_flags & LIST_FLAG_FAT16) != 0)
        cluster &= 0xFFFF;
    else
        cluster &= 0x0FFFFFFF;
    char name[FAT_NAME_BYTES];
    uint32_t status;
    if (lfn != nullptr && lfn->present) {
        name_from_utf16(lfn->units, sizeof(lfn->units) / sizeof(lfn->units[0]), name, sizeof(name));
        status = deleted_run ? FILE_STATUS_DELETED : FILE_STATUS_LIVE;
    } else if (!short_name(e, list_flags, list, name, cluster, &status)) {
        return true;
    }
    if (name[0] == '\0')
        return false;
    auto *entry = static_cast<file_entry_t *>(zalloc_or_die(sizeof(file_entry_t)));
    entry->name = dup_string(name);
    entry->inode = cluster;
    entry->mode = ((e[11] & FAT_ATTR_DIR) != 0 ? 0x4000 : 0x8000) | ((e[11] & FAT_ATTR_READ_ONLY) != 0 ? 0x16D : 0x1ED);
    entry->size = le32_at(e, 28);
    int64_t t = dos_datetime_to_unix(le16_at(e, 22), le16_at(e, 24));
    entry->mtime = entry->atime = entry->ctime = t;
    entry->status = status;
    list_append(&entry->list, list);
    return true;
}

// Whether a long-name part holds the end of its name (a NUL among its characters): the
// last part of a name whose length is not a multiple of 13.
static bool holds_name_end(const uint8_t *e)
{
    uint16_t units[LFN_CHARS];
    take_long_part(e, units);
    for (uint16_t u : units)
        if (u == 0)
            return true;
    return false;
}

// The entries of one stretch of a folder; after_hole: a sector that did not read lies
// right before it. False where the folder ends (an entry whose first byte is 0, or an
// empty name).
static bool parse_stretch(const uint8_t *buffer, uint32_t size, uint32_t list_flags, bool after_hole,
                          list_head_t *list)
{
    const bool with_deleted = (list_flags & LIST_FLAG_DELETED) != 0;
    auto *lfn = static_cast<long_name_t *>(zalloc_or_die(sizeof(long_name_t)));
    bool ended = false;
    uint32_t at = 0;
    while (at + FAT_ENTRY_SIZE <= size) {
        const uint8_t *e = buffer + at;
        if (e[0] == 0) {
            ended = true;
            break;
        }
        if (is_long_part(e) && e[0] == FAT_DELETED && with_deleted) {
            // A deleted name: its parts lost their sequence numbers, so they are taken
            // in disk order, the first holding the end of the name.
            uint32_t run = at;
            uint32_t parts = 0;
            uint32_t j = at;
            while (j + FAT_ENTRY_SIZE <= size && is_long_part(buffer + j) && buffer[j] == FAT_DELETED) {
                if (buffer[j + 13] != buffer[run + 13]) {
                    run = j;
                    parts = 0;
                }
                parts++;
                j += FAT_ENTRY_SIZE;
            }
            if (j + FAT_ENTRY_SIZE > size)
                break;
            const uint8_t *s = buffer + j;
            at = j;
            if (s[0] != FAT_DELETED)
                continue; // a live entry ends the run; it is read on its own
            at += FAT_ENTRY_SIZE;
            if (is_label(s))
                continue;
            memset(lfn, 0, sizeof(*lfn));
            // A run right after a hole may have lost its first parts, the end of its
            // name: it names the file only when its first part holds that end, else
            // the short entry does.
            const bool whole = !(after_hole && run == 0) || holds_name_end(buffer + run);
            if (parts <= LFN_DELETED_PARTS && whole) {
                for (uint32_t k = 0; k < parts; k++)
                    take_long_part(buffer + run + k * FAT_ENTRY_SIZE, lfn->units + (parts - 1 - k) * LFN_CHARS);
                lfn->present = true;
            }
            if (!add_entry(s, list_flags, lfn, true, list)) {
                ended = true;
                break;
            }
            continue;
        }
        if (is_long_part(e) && e[0] != FAT_DELETED && (e[0] & 0x40) != 0) {
            uint32_t seq = e[0] & ~0x40u;
            if (seq < 1 || seq > LFN_LIVE_PARTS) {
                at += FAT_ENTRY_SIZE;
                continue;
            }
            memset(lfn, 0, sizeof(*lfn));
            take_long_part(e, lfn->units + (seq - 1) * LFN_CHARS);
            uint32_t j = at + FAT_ENTRY_SIZE;
            uint32_t expected = seq - 1;
            while (expected >= 1 && j + FAT_ENTRY_SIZE <= size) {
                const uint8_t *p = buffer + j;
                if (!is_long_part(p) || p[0] != expected || p[13] != e[13])
                    break;
                take_long_part(p, lfn->units + (expected - 1) * LFN_CHARS);
                expected--;
                j += FAT_ENTRY_SIZE;
            }
            at = j;
            if (expected >= 1 || j + FAT_ENTRY_SIZE > size)
                continue; // the set broke off here; this entry is read on its own
            const uint8_t *s = buffer + j;
            if (s[0] == 0 || s[0] == FAT_DELETED || is_long_part(s) || is_label(s))
                continue; // no short entry for the name: dropped
            lfn->present = true;
            at += FAT_ENTRY_SIZE;
            if (!add_entry(s, list_flags, lfn, false, list)) {
                ended = true;
                break;
            }
            continue;
        }
        at += FAT_ENTRY_SIZE;
        if (is_long_part(e) || is_label(e))
            continue;
        if (!add_entry(e, list_flags, nullptr, false, list)) {
            ended = true;
            break;
        }
    }
    free(lfn);
    return !ended;
}

bool fat_cluster_holds_entries(const uint8_t *cluster, uint32_t size)
{
    for (uint32_t at = 0; at + FAT_ENTRY_SIZE <= size; at += FAT_ENTRY_SIZE) {
        const uint8_t *e = cluster + at;
        if (e[0] == 0)
            return true;
        if (e[0] == FAT_DELETED)
            continue;
        if (is_long_part(e)) {
            if (le16_at(e, 26) != 0)
                return false;
            continue;
        }
        if ((e[11] & 0xC0) != 0)
            return false;
        for (int i = 0; i < 11; i++) {
            const uint8_t c = e[i];
            const bool control = c < 0x20 && !(i == 0 && c == 0x05); // 0x05 stands for 0xE5
            if (control || (c >= 'a' && c <= 'z') || strchr("\"*+,/:;<=>?[\\]|", c) != nullptr)
                return false;
        }
    }
    return true;
}

int fat_parse_dir_entries(const uint8_t *buffer, uint32_t size, uint32_t list_flags, list_head_t *list)
{
    parse_stretch(buffer, size, list_flags, false, list);
    return 0;
}

namespace {
struct fat_folder_parse_t {
    uint32_t list_flags;
    list_head_t *list;
};
} // namespace

static bool parse_folder_stretch(const uint8_t *entries, uint32_t size, bool after_hole, void *arg)
{
    const auto *p = static_cast<const fat_folder_parse_t *>(arg);
    return parse_stretch(entries, size, p->list_flags, after_hole, p->list);
}

void fat_parse_folder(const uint8_t *buffer, uint32_t size, const dir_holes_t *holes, uint32_t list_flags,
                      list_head_t *list)
{
    fat_folder_parse_t p = {list_flags, list};
    dir_parse_stretches(buffer, size, holes, parse_folder_stretch, &p);
}

int is_fat_directory(const uint8_t *buffer)
{
    return memcmp(buffer, ".          ", 11) == 0 && memcmp(buffer + 32, "..         ", 11) == 0 &&
                   (buffer[11] & 0x10) != 0 && buffer[11] != 0x0F && (buffer[43] & 0x10) != 0 &&
                   buffer[43] != 0x0F
               ? 1
               : 0;
}
