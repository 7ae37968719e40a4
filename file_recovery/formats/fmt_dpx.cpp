// Cineon/DPX pictures in either byte order ("SDPX" big-endian, "XPDS" little-endian):
// the header gives the file's length and its creation date. Some writers count the
// picture in that length as one byte per sample whatever its depth, so the file runs at
// least to the end of its image elements' data, sized by their own fields.
#include "file_recovery/formats/pictures.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t dpx_be_magic[] = {'S', 'D', 'P', 'X'};
static const uint8_t dpx_le_magic[] = {'X', 'P', 'D', 'S'};

// The image information header and its up to eight image elements.
enum : uint32_t { DPX_IMAGE_HEADER = 768, DPX_ELEMENTS = 8, DPX_ELEMENT_SIZE = 72 };
#define DPX_UNDEFINED 0xFFFFFFFFu

// Samples per pixel of an element's descriptor; 0 for one this can't size.
static uint32_t dpx_components(uint8_t descriptor)
{
    if (descriptor <= 9)
        return 1; // user-defined, R, G, B, A, luma, colour difference, depth, composite
    switch (descriptor) {
    case 50: // RGB
    case 102: // CbYCr 4:4:4
    case 101: // CbYaCrYa 4:2:2:4: three samples a pixel on average
        return 3;
    case 51: // RGBA
    case 52: // ABGR
    case 103: // CbYCrA 4:4:4:4
        return 4;
    case 100: // CbYCrY 4:2:2
        return 2;
    default:
        return descriptor >= 150 && descriptor <= 156 ? descriptor - 148u : 0; // user-defined, 2 to 8
    }
}

// Bytes of one line of n samples of the depth: 32-bit words filled with whole samples
// (three 10-bit ones a word when the packing fills words) or packed bit by bit;
// 12-bit filled and 16-bit samples take 16 bits each, and lines of them are seen both
// padded to a word and not: the shorter is the least the picture can be. 0 when the
// depth is none the format has.
static uint64_t dpx_line_bytes(uint64_t n, uint8_t depth, uint16_t packing)
{
    switch (depth) {
    case 1:
    case 8:
    case 32:
        return (n * depth + 31) / 32 * 4;
    case 10:
    case 12:
        if (packing == 0)
            return (n * depth + 31) / 32 * 4;
        return depth == 10 ? (n + 2) / 3 * 4 : n * 2;
    case 16:
        return n * 2;
    case 64:
        return n * 8;
    default:
        return 0;
    }
}

// Where the image elements' data ends, or 0 when a field can't be sized (compressed
// data, an unknown descriptor or depth, a size past what the format may hold).
static uint64_t dpx_data_end(const ordered_block &header)
{
    uint16_t elements = 0;
    uint32_t width = 0, height = 0, image_offset = 0;
    if (!header.r16(DPX_IMAGE_HEADER + 2, &elements) || !header.r32(DPX_IMAGE_HEADER + 4, &width) ||
        !header.r32(DPX_IMAGE_HEADER + 8, &height) || !header.r32(4, &image_offset) || elements == 0 ||
        elements > DPX_ELEMENTS || width == 0 || height == 0)
        return 0;
    uint64_t end = 0;
    for (uint32_t i = 0; i < elements; i++) {
        const uint64_t at = DPX_IMAGE_HEADER + 12 + uint64_t{i} * DPX_ELEMENT_SIZE;
        uint8_t descriptor = 0, depth = 0;
        uint16_t packing = 0, encoding = 0;
        uint32_t offset = 0, line_padding = 0, image_padding = 0;
        if (!read_u8(header.data, header.size, at + 20, &descriptor) ||
            !read_u8(header.data, header.size, at + 23, &depth) || !header.r16(at + 24, &packing) ||
            !header.r16(at + 26, &encoding) || !header.r32(at + 28, &offset) || !header.r32(at + 32, &line_padding) ||
            !header.r32(at + 36, &image_padding))
            return 0;
        const uint32_t components = dpx_components(descriptor);
        if (encoding != 0 || components == 0 || packing > 2)
            return 0;
        if (offset == DPX_UNDEFINED)
            offset = image_offset;
        if (line_padding == DPX_UNDEFINED)
            line_padding = 0;
        if (image_padding == DPX_UNDEFINED)
            image_padding = 0;
        // 32-bit counts: a line and a picture in 64 bits can't wrap.
        const uint64_t line = dpx_line_bytes(uint64_t{width} * components, depth, packing);
        if (line == 0 || line + line_padding > format_dpx.max_size)
            return 0;
        const uint64_t data = (line + line_padding) * height + image_padding;
        if (data > format_dpx.max_size || offset > format_dpx.max_size - data)
            return 0;
        if (offset + data > end)
            end = offset + data;
    }
    return end;
}

int header_check_dpx(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    const ordered_block header{buffer, buffer_size, bytes_at(buffer, buffer_size, 0, dpx_be_magic, 4)};
    uint32_t version_tail = 1, file_size = 0;
    // Version 2.0 is what today's writers put there; 1.0 is the older one.
    if ((!bytes_at(buffer, buffer_size, 8, "V1.0", 4) && !bytes_at(buffer, buffer_size, 8, "V2.0", 4)) ||
        !read_u32(buffer, buffer_size, 12, &version_tail) || version_tail != 0 || !header.r32(16, &file_size) ||
        file_size < 19)
        return 0;
    const uint64_t data_end = dpx_data_end(header);
    format_accept_sized(new_file, "dpx", &format_dpx, data_end > file_size ? data_end : file_size);
    if (in_bounds(buffer_size, 136, 19))
        new_file->time = datetime_text_to_unix(buffer + 136); // "YYYY:MM:DD:hh:mm:ss"
    return 1;
}

void register_signatures_dpx(format_stat_t *stat)
{
    register_signature(0, dpx_be_magic, sizeof(dpx_be_magic), header_check_dpx, stat);
    register_signature(0, dpx_le_magic, sizeof(dpx_le_magic), header_check_dpx, stat);
}

const format_desc_t format_dpx = {
    "dpx",
    "Cineon image file/SMTPE DPX",
    0, 10485760, 1, 1, register_signatures_dpx};
