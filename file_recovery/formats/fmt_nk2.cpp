// Outlook nickname files: a 16-byte header giving the number of rows, each row a
// property count and 16-byte property entries (strings and binary values followed by
// their length and bytes), then a 12-byte trailer. Only the written file is walked.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/formats/databases.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

static const uint8_t nk2_magic[] = {0x0D, 0xF0, 0xAD, 0xBA, 0x0A, 0x00, 0x00, 0x00};
#define NK2_HEADER 16u
#define NK2_ENTRY 16u
#define NK2_TRAILER 12u

int header_check_nk2(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    if (!bytes_at(buffer, buffer_size, 0, nk2_magic, sizeof(nk2_magic)))
        return 0;
    format_accept(new_file, "nk2");
    new_file->final_check = final_check_nk2;
    return 1;
}

// Reads n bytes at *size of the written file and moves *size past them.
static bool nk2_read(FILE *f, uint64_t *size, void *buf, size_t n)
{
    if (file_read_at(f, *size, buf, n) != static_cast<int64_t>(n))
        return false;
    *size += n;
    return true;
}

// The end of the rows and properties from the header on (64 bits: counts and lengths
// come from the data), or false with *size at the read that failed. Every step reads
// at least four bytes further, so the walk ends at the written file's end.
static bool nk2_walk(carved_file_t *file, uint64_t *size)
{
    uint8_t header[NK2_HEADER];
    if (!nk2_read(file->handle, size, header, sizeof(header)))
        return false;
    const uint32_t rows = load_u32(header + 8);
    for (uint32_t row = 0; row < rows; row++) {
        uint8_t count_bytes[4];
        if (!nk2_read(file->handle, size, count_bytes, sizeof(count_bytes)))
            return false;
        const uint32_t properties = load_u32(count_bytes);
        for (uint32_t p = 0; p < properties; p++) {
            uint8_t entry[NK2_ENTRY];
            if (!nk2_read(file->handle, size, entry, sizeof(entry)))
                return false;
            const uint16_t type = load_u16(entry);
            if (type == 1 || type == 3 || type == 10 || type == 11)
                continue;
            if (type != 31 && type != 258) {
                log_message(LOG_LEVEL_INFO, "nk2   entry %04x size=? at 0x%llx\n", type,
                            static_cast<unsigned long long>(*size));
                return false;
            }
            uint8_t length_bytes[4];
            if (!nk2_read(file->handle, size, length_bytes, sizeof(length_bytes)))
                return false;
            *size += load_u32(length_bytes);
            if (*size > file->size)
                return false;
        }
    }
    return true;
}

void final_check_nk2(carved_file_t *file)
{
    file->offset_error = 0;
    file->offset_ok = 0;
    uint64_t size = 0;
    if (!nk2_walk(file, &size)) {
        file->offset_error = size;
        file->size = 0;
        return;
    }
    size += NK2_TRAILER;
    file->size = size <= file->size ? size : 0;
}

void register_signatures_nk2(format_stat_t *stat)
{
    register_signature(0, nk2_magic, sizeof(nk2_magic), header_check_nk2, stat);
}

const format_desc_t format_nk2 = {"nk2", "Outlook Nickfile", 0, 104857600, 1, 1, register_signatures_nk2};
