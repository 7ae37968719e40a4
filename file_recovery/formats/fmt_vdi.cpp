// Virtual disk images of version 1.1: a fixed-size image ends after its last block,
// which the header gives; a dynamic one after its allocated blocks, which are laid
// one after the other from the data offset and counted in the header.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/disk_images.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t vdi_magic[] = {0x7F, 0x10, 0xDA, 0xBE};
#define VDI_VERSION_1_1 0x00010001u
#define VDI_TYPE_FIXED 2u

int header_check_vdi(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    if (!in_bounds(buffer_size, 0, 392))
        return 0;
    const uint32_t data_offset = load_u32(buffer + 344);
    if (load_u32(buffer + 68) != VDI_VERSION_1_1 || data_offset < 512)
        return 0;
    format_accept(new_file, "vdi");
    // Blocks times block size in 64 bits: images above 4 GiB are common.
    const uint64_t block_size = load_u32(buffer + 376);
    const uint32_t blocks = load_u32(buffer + 384), allocated = load_u32(buffer + 388);
    if (load_u32(buffer + 76) == VDI_TYPE_FIXED)
        expected_size_pair(new_file, &format_vdi, data_offset + blocks * block_size);
    else if (allocated <= blocks) {
        // Each block follows its extra data; a sum past 64 bits names no end.
        uint64_t data = 0;
        if (!__builtin_mul_overflow(uint64_t{allocated}, block_size + load_u32(buffer + 380), &data) &&
            data <= UINT64_MAX - data_offset)
            expected_size_pair(new_file, &format_vdi, data_offset + data);
    }
    return 1;
}

void register_signatures_vdi(format_stat_t *stat)
{
    register_signature(64, vdi_magic, sizeof(vdi_magic), header_check_vdi, stat);
}

const format_desc_t format_vdi = {"vdi", "Virtual desktop infrastructure 1.1", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1,
                                  register_signatures_vdi};
