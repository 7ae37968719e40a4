// LUKS volumes. Version 1 names its cipher at byte 8; version 2 keeps the size of its
// binary and JSON header there (16 KiB to 4 MiB, a power of two) and the primary
// header's own offset (0) at 256. No length: a volume runs until another header.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/disk_images.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t luks_magic[] = {'L', 'U', 'K', 'S', 0xBA, 0xBE};

static bool luks2_primary_header(const uint8_t *buffer, uint32_t buffer_size)
{
    uint64_t header_size = 0, header_offset = 0;
    if (!read_be64(buffer, buffer_size, 8, &header_size) || !read_be64(buffer, buffer_size, 256, &header_offset))
        return false;
    for (uint64_t size = 16384; size <= 4194304; size *= 2)
        if (header_size == size)
            return header_offset == 0;
    return false;
}

int header_check_luks(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                      carved_file_t *new_file)
{
    uint16_t version = 0;
    if (!read_be16(buffer, buffer_size, 6, &version) || buffer_size < 9)
        return 0;
    const uint8_t c = buffer[8];
    if (version == 1) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return 0;
    } else if (version != 2 || !luks2_primary_header(buffer, buffer_size)) {
        return 0;
    }
    format_accept(new_file, "luks");
    new_file->min_size = 512;
    return 1;
}

void register_signatures_luks(format_stat_t *stat)
{
    register_signature(0, luks_magic, sizeof(luks_magic), header_check_luks, stat);
}

const format_desc_t format_luks = {"luks", "LUKS encrypted file", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1,
                                   register_signatures_luks};
