/*
 * Stores carved files as fixed-size records in a file on the host and reads them back. Each append
 * writes one zero-filled record: the size, the name, a format index and two offsets, all
 * little-endian through put64. Loading reads whole records until a short read. For each record it
 * rebuilds a carved_file_t, restores the format only when the index still falls within the enable
 * list, and takes the extension from the name.
 */
#include "file_recovery/carve/scan_params.h"
#include "file_recovery/carve/session_file.h"
#include "file_recovery/disk/alloc.h"
#include "platform/path.h"

#include <cstdio>
#include <cstring>

// Record layout (little-endian): size at 0, name at 8 (2048 bytes, NUL-terminated),
// format reference at 2056, zero at 2060, start at 2064, expected size at 2072.
#define STORE_NAME_AT 8u
#define STORE_REF_AT 2056u
#define STORE_START_AT 2064u
#define STORE_EXPECTED_AT 2072u

static void put64(uint8_t *p, uint64_t v)
{
    for (int i = 0; i < 8; i++)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

static uint64_t get64(const uint8_t *p)
{
    uint64_t v = 0;
    // Bytes are folded from the highest index down, so bytes 01 02 00 00 00 00 00 00 give 0x0201.
    for (int i = 7; i >= 0; i--)
        v = v << 8 | p[i];
    return v;
}

// Index + 1 of the file's format in the enable list, 0 when it is not there. A
// pointer would mean nothing to the process that reads the store.
static uint32_t format_reference(const carved_file_t *file)
{
    // The statistics entry's descriptor takes precedence over the file's own.
    const format_desc_t *d = file->stat != nullptr ? file->stat->descriptor : file->descriptor;
    const format_enable_t *list = scan_options.enable_list;
    if (d == nullptr || list == nullptr)
        return 0;
    for (uint32_t i = 0; list[i].descriptor != nullptr; i++)
        if (list[i].descriptor == d)
            return i + 1;
    return 0;
}

int diskscan_store_append(const carved_file_t *file)
{
    uint8_t record[DISKSCAN_RECORD_SIZE] = {};
    put64(record, file->size);
    // At most CARVED_FILE_NAME_SIZE - 1 bytes are copied, and the record is zero-filled, so a NUL
    // always follows the name.
    memcpy(record + STORE_NAME_AT, file->name, strnlen(file->name, CARVED_FILE_NAME_SIZE - 1));
    const uint32_t ref = format_reference(file);
    for (int i = 0; i < 4; i++)
        record[STORE_REF_AT + i] = static_cast<uint8_t>(ref >> (8 * i));
    put64(record + STORE_START_AT, file->location.start);
    put64(record + STORE_EXPECTED_AT, file->expected_size);
    // Opening in append mode for each record puts every record at the end of what earlier appends
    // wrote.
    FILE *f = fopen(host_path(DISKSCAN_FILE_NAME).c_str(), "ab");
    if (f == nullptr)
        return -1;
    const bool ok = fwrite(record, 1, sizeof(record), f) == sizeof(record);
    // Buffered bytes reach the file at fclose, so a failed close also counts as a failed append.
    return fclose(f) == 0 && ok ? 0 : -1;
}

int diskscan_store_load(list_head_t *list)
{
    FILE *f = fopen(host_path(DISKSCAN_FILE_NAME).c_str(), "rb");
    if (f == nullptr)
        return -1;
    uint8_t record[DISKSCAN_RECORD_SIZE];
    // A short last record was cut off while it was written: it is ignored.
    while (fread(record, 1, sizeof(record), f) == sizeof(record)) {
        auto *file = static_cast<carved_file_t *>(zalloc_or_die(sizeof(carved_file_t)));
        carved_file_reset(file);
        file->size = get64(record);
        memcpy(file->name, record + STORE_NAME_AT, CARVED_FILE_NAME_SIZE - 1);
        file->name[CARVED_FILE_NAME_SIZE - 1] = '\0';
        file->location.start = get64(record + STORE_START_AT);
        file->expected_size = get64(record + STORE_EXPECTED_AT);
        const uint32_t ref = static_cast<uint32_t>(record[STORE_REF_AT]) | record[STORE_REF_AT + 1] << 8 |
                             record[STORE_REF_AT + 2] << 16 | static_cast<uint32_t>(record[STORE_REF_AT + 3]) << 24;
        const format_enable_t *enable = scan_options.enable_list;
        if (ref != 0 && enable != nullptr) {
            uint32_t n = 0;
            // Example: ref 3 with a two-entry list stops at n 2, so no descriptor is set.
            while (enable[n].descriptor != nullptr && n < ref)
                n++;
            if (n == ref)
                file->descriptor = enable[ref - 1].descriptor;
        }
        const char *dot = strrchr(file->name, '.');
        const char *slash = strrchr(file->name, '/');
        // Only a dot after the last slash with text behind it counts: "d.x/f0001" and "f0001." get
        // no extension.
        if (dot != nullptr && dot[1] != '\0' && (slash == nullptr || dot > slash))
            file->extension = dot + 1;
        file->category = found_file_category(file->extension);
        list_append(&file->link, list);
    }
    fclose(f);
    return 0;
}
