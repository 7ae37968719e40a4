// Walking the records of a written ZIP archive from its first byte to its end record:
// the final check takes the archive's length from it and the rename the kind of
// document its entry names tell. The walk's position is the record's size.
#include "file_recovery/formats/zip.h"

#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/disk/str_util.h"
#include "file_recovery/disk/time_util.h"
#include "file_recovery/formats/format_read.h"

#include <cstdlib>
#include <cstring>
#include <vector>

static const uint8_t zip_descriptor_magic[] = {'P', 'K', 0x07, 0x08};

// Reads n bytes at the walk's position without moving it; false when they are not all
// there or lie past the written size.
static bool zip_peek(const carved_file_t *file, const zip_walk_t *walk, void *buffer, uint64_t n)
{
    if (!in_bounds(walk->written, file->size, n))
        return false;
    return file_read_at(walk->handle, file->size, buffer, n) == static_cast<int64_t>(n);
}

// Moves the position on by n bytes; false when that passes the written size.
static bool zip_skip(carved_file_t *file, const zip_walk_t *walk, uint64_t n)
{
    if (!in_bounds(walk->written, file->size, n))
        return false;
    file->size += n;
    return true;
}

static bool zip_take(carved_file_t *file, const zip_walk_t *walk, void *buffer, uint64_t n)
{
    return zip_peek(file, walk, buffer, n) && zip_skip(file, walk, n);
}

static bool zip_name_equals(const std::vector<uint8_t> &name, const char *text)
{
    return name.size() == strlen(text) && memcmp(name.data(), text, name.size()) == 0;
}

static bool zip_name_starts(const std::vector<uint8_t> &name, const char *text)
{
    const size_t n = strlen(text);
    return name.size() >= n && memcmp(name.data(), text, n) == 0;
}

static bool zip_name_equals_nocase(const std::vector<uint8_t> &name, const char *text)
{
    const size_t n = strlen(text);
    return name.size() == n &&
           ascii_strncasecmp(reinterpret_cast<const char *>(name.data()), text, static_cast<uint32_t>(n)) == 0;
}

// What an entry name says of the archive, for entries after the first ones.
static const char *zip_extension_from_name(const std::vector<uint8_t> &name)
{
    if (zip_name_equals(name, "QuickLook/Thumbnail.jpg"))
        return "pages";
    if (zip_name_equals_nocase(name, "META-INF/MANIFEST.MF"))
        return "jar";
    if (zip_name_equals_nocase(name, "chrome.manifest"))
        return "xpi";
    if (zip_name_equals(name, "imsmanifest.xml"))
        return "notebook";
    if (zip_name_equals(name, "xsd/MindManagerApplication.xsd"))
        return "mmap";
    return nullptr;
}

// Office Open XML as other writers order it: "[Content_Types].xml" anywhere, with the
// document's own folder (word/, xl/ or ppt/) before or after it.
static const char *zip_office_kind(zip_walk_t *walk, const std::vector<uint8_t> &name)
{
    if (zip_name_equals(name, "[Content_Types].xml"))
        walk->content_types_seen = true;
    else if (walk->office_kind == nullptr)
        walk->office_kind = zip_name_starts(name, "word/") ? "docx"
                            : zip_name_starts(name, "xl/") ? "xlsx"
                            : zip_name_starts(name, "ppt/") ? "pptx"
                                                            : nullptr;
    return walk->content_types_seen ? walk->office_kind : nullptr;
}

bool zip64_extra_compressed_size(const uint8_t *extra, uint64_t length, uint64_t *size)
{
    for (uint64_t at = 0; in_bounds(length, at, 4);) {
        const uint16_t id = load_u16(extra + at);
        const uint16_t field = load_u16(extra + at + 2);
        if (id == 1) {
            // Uncompressed size, then compressed size.
            if (field < 16 || !in_bounds(length, at + 12, 8))
                return false;
            *size = load_u64(extra + at + 12);
            return true;
        }
        at += 4u + field;
    }
    return false;
}

// Finds the data descriptor after data of unknown length: 4096-byte reads that overlap
// by 3 bytes, up to the written size. The position moves to the descriptor.
static bool zip_find_descriptor(carved_file_t *file, const zip_walk_t *walk)
{
    uint8_t piece[4096];
    for (uint64_t at = file->size; at + 4 <= walk->written; at += sizeof(piece) - 3) {
        const uint64_t want = walk->written - at < sizeof(piece) ? walk->written - at : sizeof(piece);
        const int64_t got = file_read_at(walk->handle, at, piece, want);
        if (got < 4)
            return false;
        const void *hit = memmem(piece, static_cast<size_t>(got), zip_descriptor_magic, 4);
        if (hit != nullptr) {
            file->size = at + static_cast<uint64_t>(static_cast<const uint8_t *>(hit) - piece);
            return true;
        }
    }
    return false;
}

int zip_read_local_header(carved_file_t *file, zip_walk_t *walk, uint64_t entry)
{
    uint8_t h[26];
    if (!zip_take(file, walk, h, sizeof(h)))
        return -1;
    const uint16_t flags = load_u16(h + 2);
    const uint16_t method = load_u16(h + 4);
    const int64_t time = dos_datetime_to_unix(load_u16(h + 6), load_u16(h + 8));
    uint64_t compressed = load_u32(h + 14);
    const uint16_t name_length = load_u16(h + 22);
    const uint16_t extra_length = load_u16(h + 24);
    if (time > 0 && static_cast<uint64_t>(time) > file->time)
        file->time = static_cast<uint64_t>(time);

    std::vector<uint8_t> name(name_length);
    if (name_length != 0 && !zip_take(file, walk, name.data(), name_length))
        return -1;
    if (entry == 0) {
        const size_t n = name_length < sizeof(walk->first_name) - 1 ? name_length : sizeof(walk->first_name) - 1;
        if (n != 0)
            memcpy(walk->first_name, name.data(), n);
        walk->first_name[n] = '\0';
    }
    if (walk->extension == nullptr) {
        if (entry == 1 && walk->home && zip_name_equals(name, "0")) {
            walk->extension = "sh3d";
        } else if (entry == 2 && walk->content_types) {
            walk->extension = zip_name_starts(name, "word/") ? "docx"
                              : zip_name_starts(name, "xl/")  ? "xlsx"
                              : zip_name_starts(name, "ppt/") ? "pptx"
                                                              : "docx";
        } else if (entry == 0) {
            walk->content_types = false;
            walk->home = false;
            if (zip_name_equals(name, "mimetype") && extra_length == 0) {
                uint8_t text[128];
                const uint64_t want = walk->written - file->size < sizeof(text) ? walk->written - file->size
                                                                                 : sizeof(text);
                const int64_t got = file_read_at(walk->handle, file->size, text, want);
                if (got < 0) {
                    log_message(LOG_LEVEL_INFO, "fseek failed\n");
                    return -1;
                }
                walk->extension = zip_mimetype_extension(text, static_cast<uint64_t>(got), compressed);
                if (strcmp(walk->extension, "kra") == 0)
                    compressed = 19;
            } else if (zip_name_equals(name, "[Content_Types].xml")) {
                walk->content_types = true;
            } else if (zip_name_equals(name, "doc.kml")) {
                walk->extension = "kmz";
            } else if (zip_name_equals(name, "Home")) {
                walk->home = true;
            }
        }
        if (walk->extension == nullptr)
            walk->extension = zip_office_kind(walk, name);
        if (walk->extension == nullptr)
            walk->extension = zip_extension_from_name(name);
    }

    // The whole extra field is read: the ZIP64 field may follow others.
    std::vector<uint8_t> extra(extra_length);
    if (extra_length != 0 && !zip_take(file, walk, extra.data(), extra_length))
        return -1;
    walk->zip64_sizes = compressed == 0xFFFFFFFF && zip64_extra_compressed_size(extra.data(), extra.size(), &compressed);
    const uint64_t data_start = file->size;
    if (!zip_skip(file, walk, compressed))
        return -1;
    // A descriptor may follow data of a known length too (a stored entry written to a
    // pipe): that length is what it must give.
    walk->data_length = compressed;
    if ((flags & 0x08) != 0 && (method == 8 || method == 9)) {
        if (!zip_find_descriptor(file, walk))
            return -1;
        walk->data_length = file->size - data_start;
    }
    return 0;
}

int zip_read_central_header(carved_file_t *file, zip_walk_t *walk)
{
    uint8_t h[42];
    if (!zip_skip(file, walk, 2) || !zip_take(file, walk, h + 2, 40))
        return -1;
    const uint64_t skip = uint64_t{load_u16(h + 24)} + load_u16(h + 26) + load_u16(h + 28);
    return zip_skip(file, walk, skip) ? 0 : -1;
}

int zip_read_digital_signature(carved_file_t *file, zip_walk_t *walk)
{
    uint8_t h[2];
    if (!zip_take(file, walk, h, sizeof(h)))
        return -1;
    return zip_skip(file, walk, load_u16(h)) ? 0 : -1;
}

int zip_read_end_record(carved_file_t *file, zip_walk_t *walk)
{
    uint8_t h[18];
    if (!zip_take(file, walk, h, sizeof(h)))
        return -1;
    return zip_skip(file, walk, load_u16(h + 16)) ? 0 : -1;
}

int zip64_read_end_record(carved_file_t *file, zip_walk_t *walk)
{
    uint8_t h[8 + 44];
    if (!zip_take(file, walk, h, sizeof(h)))
        return -1;
    const uint64_t record_size = load_u64(h);
    return record_size <= 44 || zip_skip(file, walk, record_size - 44) ? 0 : -1;
}

int zip64_read_end_locator(carved_file_t *file, zip_walk_t *walk)
{
    uint8_t h[16];
    return zip_take(file, walk, h, sizeof(h)) ? 0 : -1;
}

// True when the descriptor's form (CRC-32 then the sizes, 32 or 64 bits each) holds the
// length of the data before it; it is then skipped.
static bool zip_descriptor_form(carved_file_t *file, const zip_walk_t *walk, bool sizes64)
{
    uint8_t h[20];
    const uint64_t n = sizes64 ? 20 : 12;
    if (!zip_peek(file, walk, h, n))
        return false;
    const uint64_t compressed = sizes64 ? load_u64(h + 4) : load_u32(h + 4);
    return compressed == walk->data_length && zip_skip(file, walk, n);
}

int zip_read_data_descriptor(carved_file_t *file, zip_walk_t *walk)
{
    // An entry with ZIP64 sizes has a descriptor with 64-bit sizes; the other form is
    // tried too, as writers differ.
    const bool first = walk->zip64_sizes;
    return zip_descriptor_form(file, walk, first) || zip_descriptor_form(file, walk, !first) ? 0 : -1;
}

enum zip_walk_end { ZIP_WALK_FAILED, ZIP_WALK_END_RECORD, ZIP_WALK_EXTENSION };

// Reads the records from offset 0. Each record advances the position by at least its
// 4-byte signature and never past the written size, so the walk ends.
static zip_walk_end zip_walk(carved_file_t *file, zip_walk_t *walk, bool stop_at_extension)
{
    file->size = 0;
    file->offset_error = 0;
    file->offset_ok = 0;
    uint64_t entry = 0;
    for (;;) {
        const uint64_t at = file->size;
        uint8_t magic[4];
        int result = -1;
        if (zip_take(file, walk, magic, 4) && magic[0] == 'P' && magic[1] == 'K') {
            const uint16_t kind = load_u16(magic + 2);
            switch (kind) {
            case 0x0201:
                result = zip_read_central_header(file, walk);
                break;
            case 0x0403:
                result = zip_read_local_header(file, walk, entry++);
                break;
            case 0x0505:
                result = zip_read_digital_signature(file, walk);
                break;
            case 0x0605:
                if (zip_read_end_record(file, walk) == 0)
                    return ZIP_WALK_END_RECORD;
                break;
            case 0x0606:
                result = zip64_read_end_record(file, walk);
                break;
            case 0x0706:
                result = zip64_read_end_locator(file, walk);
                break;
            case 0x0807:
                result = zip_read_data_descriptor(file, walk);
                break;
            default:
                break;
            }
        }
        if (result != 0) {
            file->offset_error = file->size;
            file->size = 0;
            return ZIP_WALK_FAILED;
        }
        file->offset_ok = at + 4;
        if (stop_at_extension && walk->extension != nullptr)
            return ZIP_WALK_EXTENSION;
    }
}

void final_check_zip(carved_file_t *file)
{
    zip_walk_t walk = {};
    walk.handle = file->handle;
    walk.written = file->size;
    zip_walk(file, &walk, false);
}

void rename_zip(const char *path)
{
    zip_walk_t walk = {};
    walk.handle = written_file_open(path, &walk.written);
    if (walk.handle == nullptr)
        return;
    FILE *f = walk.handle;
    auto *scratch = static_cast<carved_file_t *>(calloc(1, sizeof(carved_file_t)));
    if (scratch == nullptr) {
        fclose(f);
        return;
    }
    carved_file_reset(scratch);
    const zip_walk_end end = zip_walk(scratch, &walk, true);
    free(scratch);
    fclose(f);
    if (end == ZIP_WALK_EXTENSION) {
        rename_file_with_text(path, nullptr, 0, 0, walk.extension, 0, 0);
    } else if (end == ZIP_WALK_END_RECORD) {
        // Named after the first entry, up to its first '.', '/' or '\'.
        const size_t n = strcspn(walk.first_name, "./\\");
        rename_file_with_text(path, walk.first_name, static_cast<uint32_t>(n < 32 ? n : 32), 0, "zip", 0, 64);
    }
}
