// ZIP archives and the documents built on them. Every entry of an archive starts with
// a local header, so while an archive is in progress its inner headers start nothing,
// nor does any header inside the entries its record walk follows (zip_entries.cpp);
// the archive ends with its end-of-central-directory record.
#include "file_recovery/formats/zip.h"

#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

#include <cstring>

static const uint8_t zip_local_magic[] = {'P', 'K', 0x03, 0x04};
static const uint8_t zip_spanned_magic[] = {'P', 'K', '0', '0', 'P', 'K', 0x03, 0x04};
static const uint8_t zip_end_magic[] = {'P', 'K', 0x05, 0x06};
static const uint8_t zip64_end_magic[] = {'P', 'K', 0x06, 0x06};
static const uint8_t zip64_locator_magic[] = {'P', 'K', 0x06, 0x07};

// Size of the end-of-central-directory record without its comment, and of the ZIP64
// end record's fixed part and locator.
#define ZIP_END_SIZE 22u
#define ZIP64_END_SIZE 56u
#define ZIP64_LOCATOR_SIZE 20u

uint64_t zip_find_name_end(const uint8_t *buffer, uint64_t range, const char *text, uint64_t length)
{
    if (range == 0 || length == 0)
        return 0;
    const void *hit = memmem(buffer, range + length - 1, text, length);
    return hit == nullptr ? 0 : static_cast<uint64_t>(static_cast<const uint8_t *>(hit) - buffer) + length;
}

const char *zip_mimetype_extension(const uint8_t *text, uint64_t available, uint64_t length)
{
    static const struct {
        const char *mimetype;
        const char *extension;
    } kinds[] = {
        {"image/openraster", "ora"},
        {"application/vnd.sun.xml.calc", "sxc"},
        {"application/vnd.sun.xml.draw", "sxd"},
        {"application/vnd.sun.xml.impress", "sxi"},
        {"application/vnd.sun.xml.writer", "sxw"},
        {"application/vnd.oasis.opendocument.text", "odt"},
        {"application/vnd.oasis.opendocument.graphics", "odg"},
        {"application/vnd.oasis.opendocument.spreadsheet", "ods"},
        {"application/vnd.oasis.opendocument.presentation", "odp"},
        {"application/epub+zip", "epub"},
    };
    for (const auto &k : kinds) {
        const uint64_t n = strlen(k.mimetype);
        if (length == n && n <= available && memcmp(text, k.mimetype, n) == 0)
            return k.extension;
    }
    if (available >= 19 && memcmp(text, "application/x-krita", 19) == 0)
        return "kra";
    return "sxw";
}

// True when the local header must not start a file inside the file in progress.
static bool zip_refused_inside(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,
                               const carved_file_t *in_progress)
{
    const format_desc_t *current = in_progress->stat->descriptor;
    // The entries of an archive being carved (during block-size detection every
    // header counts).
    if (current == &format_zip)
        return detection == 0;
    if (current == &format_doc && in_progress->extension != nullptr &&
        (strcmp(in_progress->extension, "doc") == 0 || strcmp(in_progress->extension, "psmodel") == 0))
        return bytes_at(buffer, buffer_size, 30, "macrolog_1.mac", 14);
    return false;
}

static bool zip_name_is(const uint8_t *buffer, uint32_t buffer_size, uint16_t n, const char *name)
{
    return n == strlen(name) && bytes_at(buffer, buffer_size, 30, name, n);
}

// Extension of an Office Open XML document from the folder names in the first block.
static const char *zip_office_extension(const uint8_t *buffer, uint32_t buffer_size)
{
    if (zip_find_name_end(buffer, buffer_size - 4, "word/", 5) != 0)
        return "docx";
    if (zip_find_name_end(buffer, buffer_size < 2000 ? buffer_size - 2 : 2000, "xl/", 3) != 0)
        return "xlsx";
    if (zip_find_name_end(buffer, buffer_size - 3, "ppt/", 4) != 0)
        return "pptx";
    return "docx";
}

bool zip_entries_in_progress(const carved_file_t *in_progress)
{
    return in_progress->stat != nullptr && in_progress->stat->descriptor == &format_zip &&
           (in_progress->block_check == block_check_zip || in_progress->block_check == block_check_zip_spanned);
}

int header_check_zip(const uint8_t *buffer, uint32_t buffer_size, uint32_t detection,
                     const carved_file_t *in_progress, carved_file_t *new_file)
{
    if (buffer_size < 64)
        return 0;
    if (memcmp(buffer, zip_spanned_magic, sizeof(zip_spanned_magic)) == 0) {
        carved_file_reset(new_file);
        new_file->extension = "zip";
        new_file->final_check = final_check_zip;
        new_file->block_check = block_check_zip_spanned;
        return 1;
    }
    if (memcmp(buffer, zip_local_magic, sizeof(zip_local_magic)) != 0)
        return 0;
    if (in_progress->stat != nullptr && zip_refused_inside(buffer, buffer_size, detection, in_progress))
        return 0;
    const uint16_t n = load_u16(buffer + 26);
    const char *extension = "zip";
    rename_t rename = rename_zip;
    if (zip_name_is(buffer, buffer_size, n, "mimetype")) {
        const uint32_t length = load_u32(buffer + 18);
        extension = zip_mimetype_extension(buffer + 38, buffer_size - 38, length);
        rename = nullptr;
    } else if (zip_name_is(buffer, buffer_size, n, "[Content_Types].xml")) {
        extension = zip_office_extension(buffer, buffer_size);
    } else if (zip_name_is(buffer, buffer_size, n, "Song.xml")) {
        extension = "xrns";
        rename = nullptr;
    } else if (n == 4 && bytes_at(buffer, buffer_size, 30, "Home", 4)) {
        extension = "sh3d";
        rename = nullptr;
    }
    carved_file_reset(new_file);
    new_file->extension = extension;
    new_file->min_size = 21;
    new_file->final_check = final_check_zip;
    new_file->block_check = block_check_zip;
    new_file->rename = rename;
    return 1;
}

// End of the archive when the end record at window index i closes it: its central
// directory ends right before it (or, for ZIP64, right before the ZIP64 end record the
// locator points to) and it is on the first disk. base is the archive's offset within
// the file (4 after a "PK00" marker); window index x holds file offset x + S - B. 0
// otherwise.
static uint64_t zip_end_at(const uint8_t *w, uint64_t wsize, uint64_t i, uint64_t S, uint64_t B, uint64_t base)
{
    const uint64_t at = i + S - B;
    const uint8_t *e = w + i;
    const uint16_t disk = load_u16(e + 4);
    const uint16_t directory_disk = load_u16(e + 6);
    const uint16_t entries = load_u16(e + 10);
    const uint32_t directory_size = load_u32(e + 12);
    const uint32_t directory_offset = load_u32(e + 16);
    const uint64_t end = at + ZIP_END_SIZE + load_u16(e + 20);
    if ((disk != 0 && disk != 0xFFFF) || (directory_disk != 0 && directory_disk != 0xFFFF))
        return 0;
    const bool zip64 = disk == 0xFFFF || directory_disk == 0xFFFF || entries == 0xFFFF ||
                       directory_size == 0xFFFFFFFF || directory_offset == 0xFFFFFFFF;
    if (!zip64)
        return base + directory_offset + uint64_t{directory_size} == at ? end : 0;
    // ZIP64: the locator stands right before the record and points to the ZIP64 end
    // record, which must lie in the window and end at the locator.
    if (i < ZIP64_LOCATOR_SIZE || memcmp(e - ZIP64_LOCATOR_SIZE, zip64_locator_magic, 4) != 0)
        return 0;
    const uint8_t *locator = e - ZIP64_LOCATOR_SIZE;
    const uint64_t record_offset = load_u64(locator + 8);
    if (load_u32(locator + 4) != 0 || load_u32(locator + 16) > 1 || record_offset > UINT64_MAX - base)
        return 0;
    const uint64_t record_at = base + record_offset;
    if (record_at > UINT64_MAX - B || record_at + B < S)
        return 0;
    const uint64_t r = record_at + B - S;
    if (!in_bounds(wsize, r, ZIP64_END_SIZE) || memcmp(w + r, zip64_end_magic, 4) != 0)
        return 0;
    const uint64_t record_size = load_u64(w + r + 4);
    const uint64_t size64 = load_u64(w + r + 40);
    const uint64_t offset64 = load_u64(w + r + 48);
    if (record_size > UINT64_MAX - 12 - record_at || record_at + 12 + record_size != at - ZIP64_LOCATOR_SIZE)
        return 0;
    if (load_u32(w + r + 16) != 0 || load_u32(w + r + 20) != 0 || offset64 > UINT64_MAX - size64 ||
        offset64 + size64 != record_offset)
        return 0;
    return end;
}

static int zip_block_check_from(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file, uint64_t base)
{
    zip_entries_follow(buffer, buffer_size, file, base);
    const uint64_t B = buffer_size / 2;
    const uint64_t S = file->size;
    if (buffer_size < 2 * ZIP_END_SIZE)
        return DC_CONTINUE;
    // Window index i holds file offset i + S - B. Records that lay whole in the last
    // window were looked at then; those crossing into the new block are looked at now.
    const uint64_t first = B - (S < ZIP_END_SIZE - 1 ? S : ZIP_END_SIZE - 1);
    const uint64_t last = buffer_size - ZIP_END_SIZE; // a record must lie whole in the window
    for (uint64_t i = first; i <= last; i++) {
        const void *hit = memchr(buffer + i, 'P', last + 1 - i);
        if (hit == nullptr)
            break;
        i = static_cast<uint64_t>(static_cast<const uint8_t *>(hit) - buffer);
        if (memcmp(buffer + i, zip_end_magic, 4) != 0)
            continue;
        const uint64_t end = zip_end_at(buffer, buffer_size, i, S, B, base);
        if (end != 0) {
            file->expected_size = expected_size_clamp(&format_zip, end);
            if (file->expected_size <= S + B)
                return DC_STOP;
            // The comment runs on into the next blocks.
            file->block_check = block_check_expected_size;
            return DC_CONTINUE;
        }
    }
    return DC_CONTINUE;
}

int block_check_zip(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return zip_block_check_from(buffer, buffer_size, file, 0);
}

int block_check_zip_spanned(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return zip_block_check_from(buffer, buffer_size, file, 4);
}

void register_signatures_zip(format_stat_t *stat)
{
    register_signature(0, zip_local_magic, sizeof(zip_local_magic), header_check_zip, stat);
    register_signature(0, zip_spanned_magic, sizeof(zip_spanned_magic), header_check_zip, stat);
}

const format_desc_t format_zip = {"zip", "zip archive including OpenOffice and MSOffice 2007", 0,
                                  FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_zip};
