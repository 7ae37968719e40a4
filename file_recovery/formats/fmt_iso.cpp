// ISO 9660 images: the primary volume descriptor gives the volume's size in both byte
// orders; when the copies agree it is the image's size.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/disk_images.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t iso_magic[] = {0x01, 'C', 'D', '0', '0', '1'};
// The signature is matched here rather than at 0, and all descriptor fields are read relative to
// this offset.
#define ISO_DESCRIPTOR_AT 32768u
// 33280 is the descriptor offset 32768 plus 512.
#define ISO_MIN_SIZE 33280u

int header_check_iso(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    // The whole 2048-byte descriptor must be in the buffer, since fields up to offset 131 are
    // read.
    if (!in_bounds(buffer_size, ISO_DESCRIPTOR_AT, 2048))
        return 0;
    const uint8_t *pvd = buffer + ISO_DESCRIPTOR_AT;
    const uint32_t blocks = load_u32(pvd + 80);
    const uint16_t block_size = load_u16(pvd + 128);
    // The block count (80, 84) and block size (128, 130) are stored little-endian and then
    // big-endian; matching copies are the only sign the size can be trusted.
    const bool agree = blocks == load_be32(pvd + 84) && block_size == load_be16(pvd + 130);
    // For example, 1000 blocks of 2048 bytes gives 2,048,000; widening to 64 bits first keeps the
    // product from wrapping.
    const uint64_t size = uint64_t{blocks} * block_size;
    // Only an agreeing size can refuse the header; copies that differ still accept the image, just
    // without an expected size.
    if (agree && size < ISO_MIN_SIZE)
        return 0;
    format_accept(new_file, "iso");
    new_file->min_size = ISO_MIN_SIZE;
    if (agree)
        expected_size_pair(new_file, &format_iso, size);
    return 1;
}

void register_signatures_iso(format_stat_t *stat)
{
    register_signature(ISO_DESCRIPTOR_AT, iso_magic, sizeof(iso_magic), header_check_iso, stat);
}

const format_desc_t format_iso = {"iso", "ISO", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_iso};
