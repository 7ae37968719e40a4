// BMP pictures: the file header gives the file's length.
#include "file_recovery/formats/pictures.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t bmp_magic[] = {'B', 'M'};

int header_check_bmp(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    // The checks read bytes 0 to 17.
    if (!in_bounds(buffer_size, 0, 18))
        return 0;
    const uint32_t file_size = load_u32(buffer + 2), reserved = load_u32(buffer + 6);
    const uint32_t data_offset = load_u32(buffer + 10);
    // The info header's size: the known versions of it.
    const uint8_t header_size = buffer[14];
    // Bytes 15 to 17 are the upper bytes of the info header's size word. Requiring zeros lets byte
    // 14 stand for the whole size.
    if (reserved != 0 || buffer[15] != 0 || buffer[16] != 0 || buffer[17] != 0)
        return 0;
    if (header_size != 12 && header_size != 40 && header_size != 52 && header_size != 56 && header_size != 64 &&
        header_size != 108 && header_size != 124)
        return 0;
    // The file must exceed 64 bytes, and the pixel data must start inside it. For example, a size
    // of 1000 with pixel data at 54 passes.
    if (file_size <= 64 || data_offset >= file_size)
        return 0;
    // The header's file size becomes the expected length.
    format_accept_sized(new_file, "bmp", &format_bmp, file_size);
    // One more than the smallest length refused just above.
    new_file->min_size = 65;
    return 1;
}

void register_signatures_bmp(format_stat_t *stat)
{
    register_signature(0, bmp_magic, sizeof(bmp_magic), header_check_bmp, stat);
}

const format_desc_t format_bmp = {
    "bmp",
    "BMP bitmap image",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_bmp};
