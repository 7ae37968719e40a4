// Windows icons holding one picture: the directory entry gives where the picture's data
// lies and how long it is.
#include "file_recovery/formats/pictures.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t ico_magic[] = {0x00, 0x00, 0x01, 0x00, 0x01, 0x00};

int header_check_ico(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    if (!in_bounds(buffer_size, 0, 22))
        return 0;
    const uint8_t width = buffer[6], height = buffer[7], reserved = buffer[9];
    const uint16_t planes = load_u16(buffer + 10), bits = load_u16(buffer + 12);
    const uint32_t data_size = load_u32(buffer + 14), data_offset = load_u32(buffer + 18);
    if (width != height || width < 16 || (reserved != 0 && reserved != 255) || planes > 1)
        return 0;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 32)
        return 0;
    if (data_offset < 22 || data_size == 0)
        return 0;
    return format_accept_sized(new_file, "ico", &format_ico, uint64_t{data_offset} + data_size);
}

void register_signatures_ico(format_stat_t *stat)
{
    register_signature(0, ico_magic, sizeof(ico_magic), header_check_ico, stat);
}

const format_desc_t format_ico = {
    "ico",
    "Windows Icon",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_ico};
