// Minolta raw pictures: the header blocks' length and the picture's dimensions and
// sample width give the file's length.
#include "file_recovery/formats/pictures.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t mrw_magic[] = {0x00, 'M', 'R', 'M'};

int header_check_mrw(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint32_t header_length = 0;
    uint16_t height = 0, width = 0;
    uint8_t bits = 0;
    // The type tag "\0PRD" must sit at byte 8, and the header block's length (bytes 4 to 7), the
    // height (24), the width (26) and the bits per sample (32) are read big-endian; a read past
    // the buffer's end rejects the header.
    if (!bytes_at(buffer, buffer_size, 8, "\0PRD", 4) || !read_be32(buffer, buffer_size, 4, &header_length) ||
        !read_be16(buffer, buffer_size, 24, &height) || !read_be16(buffer, buffer_size, 26, &width) ||
        !read_u8(buffer, buffer_size, 32, &bits))
        return 0;
    // Samples are packed bit to bit and rounded up to whole bytes. For example, 2 rows of 3
    // samples at 12 bits give 72 bits, so (72 + 7) / 8 = 9 bytes. The product is taken in 64 bits
    // because 65535 × 65535 × 255 overflows 32 bits.
    const uint64_t pixels = (uint64_t{height} * width * bits + 7) / 8;
    return format_accept_sized(new_file, "mrw", &format_mrw, uint64_t{header_length} + 8 + pixels);
}

void register_signatures_mrw(format_stat_t *stat)
{
    register_signature(0, mrw_magic, sizeof(mrw_magic), header_check_mrw, stat);
}

const format_desc_t format_mrw = {
    "mrw",
    "Minolta Raw picture",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_mrw};
