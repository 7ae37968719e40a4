// Cabinet archives: the header gives the cabinet's size.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/archives.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t cab_magic[] = {'M', 'S', 'C', 'F'};

int header_check_cab(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint16_t version = 0;
    uint32_t size = 0;
    // The 16-bit field at 24 must read 0x0103 before the size is read at all. Sizes under 36 are
    // refused as too short to be a cabinet header, so a zeroed or tiny size field never becomes a
    // carved length.
    if (!read_u16(buffer, buffer_size, 24, &version) || version != 0x0103 || !read_u32(buffer, buffer_size, 8, &size) ||
        size < 36)
        return 0;
    // The 32-bit field at 8 becomes the carved length, bounded by format_cab's own limits; the
    // check's result is whatever format_accept_sized returns.
    return format_accept_sized(new_file, "cab", &format_cab, size);
}

void register_signatures_cab(format_stat_t *stat)
{
    register_signature(0, cab_magic, sizeof(cab_magic), header_check_cab, stat);
}

const format_desc_t format_cab = {"cab", "Microsoft Cabinet archive", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1,
                                  register_signatures_cab};
