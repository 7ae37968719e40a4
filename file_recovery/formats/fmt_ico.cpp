// Windows icons: a directory of one or more pictures, each entry giving where its data
// lies and how long it is; the file ends with the data that ends last. An entry's bit
// count may be 0 (older icons leave it so): the picture then gives its own depth. Most
// entries are square, of 16 pixels or more; one of another shape (an icon made from a
// picture that isn't square, a favicon of 30 by 32) is taken when its picture says
// the same size, which stands in for the squareness random bytes seldom have.
#include "file_recovery/formats/pictures.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

#define ICO_ENTRY 16u

// Reserved word 0, resource type 1 (icon); the picture count follows.
static const uint8_t ico_magic[] = {0x00, 0x00, 0x01, 0x00};

static bool ico_depth_known(uint16_t bits)
{
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// True when the entry's picture, in the buffer, says its depth: a PNG, or a bitmap
// header (40 bytes, or the 108- and 124-byte kinds) of one plane and a known depth.
static bool ico_picture_depth(const uint8_t *buffer, uint32_t buffer_size, uint32_t offset)
{
    static const uint8_t png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (bytes_at(buffer, buffer_size, offset, png, sizeof(png)))
        return true;
    uint32_t header_size = 0;
    uint16_t planes = 0, bits = 0;
    return read_u32(buffer, buffer_size, offset, &header_size) &&
           (header_size == 40 || header_size == 108 || header_size == 124) &&
           read_u16(buffer, buffer_size, uint64_t{offset} + 12, &planes) && planes == 1 &&
           read_u16(buffer, buffer_size, uint64_t{offset} + 14, &bits) && ico_depth_known(bits);
}

// True when the entry's picture, in the buffer, is one of width by height pixels: a
// PNG whose header says so, or a bitmap header of one plane and a known depth whose
// height counts the mask's rows too (twice the picture's).
static bool ico_picture_shape(const uint8_t *buffer, uint32_t buffer_size, uint32_t offset, uint32_t width,
                              uint32_t height)
{
    static const uint8_t png_head[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    uint32_t w = 0, h = 0;
    if (bytes_at(buffer, buffer_size, offset, png_head, sizeof(png_head)))
        return read_be32(buffer, buffer_size, uint64_t{offset} + 16, &w) &&
               read_be32(buffer, buffer_size, uint64_t{offset} + 20, &h) && w == width && h == height;
    return ico_picture_depth(buffer, buffer_size, offset) &&
           read_u32(buffer, buffer_size, uint64_t{offset} + 4, &w) &&
           read_u32(buffer, buffer_size, uint64_t{offset} + 8, &h) && w == width && h == 2 * height;
}

int header_check_ico(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    if (!in_bounds(buffer_size, 0, 6))
        return 0;
    const uint16_t count = load_u16(buffer + 4);
    const uint64_t directory_end = 6 + uint64_t{count} * ICO_ENTRY;
    if (count == 0 || !in_bounds(buffer_size, 0, directory_end))
        return 0;
    uint64_t end = 0;
    // Entries of another shape: those whose pictures were seen to match, and those
    // whose pictures lie past the buffer, taken only beside one that was seen.
    bool shape_seen = false, shape_unseen = false;
    for (uint64_t at = 6; at < directory_end; at += ICO_ENTRY) {
        const uint8_t *entry = buffer + at;
        // A width and height byte of 0 stands for 256 pixels.
        const uint32_t width = entry[0] != 0 ? entry[0] : 256, height = entry[1] != 0 ? entry[1] : 256;
        const uint8_t reserved = entry[3];
        const uint16_t planes = load_u16(entry + 4), bits = load_u16(entry + 6);
        const uint32_t data_size = load_u32(entry + 8), data_offset = load_u32(entry + 12);
        if ((reserved != 0 && reserved != 255) || planes > 1)
            return 0;
        if (data_offset < directory_end || data_size == 0)
            return 0;
        if (bits == 0 ? !ico_picture_depth(buffer, buffer_size, data_offset) : !ico_depth_known(bits))
            return 0;
        if (width != height || width < 16) {
            // The picture's head: a PNG's up to its header's height, more than a bitmap's.
            if (!in_bounds(buffer_size, data_offset, 24))
                shape_unseen = true;
            else if (ico_picture_shape(buffer, buffer_size, data_offset, width, height))
                shape_seen = true;
            else
                return 0;
        }
        const uint64_t data_end = uint64_t{data_offset} + data_size;
        if (data_end > end)
            end = data_end;
    }
    if (shape_unseen && !shape_seen)
        return 0;
    return format_accept_sized(new_file, "ico", &format_ico, end);
}

void register_signatures_ico(format_stat_t *stat)
{
    register_signature(0, ico_magic, sizeof(ico_magic), header_check_ico, stat);
}

const format_desc_t format_ico = {
    "ico",
    "Windows Icon",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_ico};
