// Console ROM images: a 16-byte header, an optional trainer, then the program and
// character banks the header counts.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/executables.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t nes_magic[] = {'N', 'E', 'S', 0x1A};

int header_check_nes(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint8_t program = 0, character = 0, flags = 0;
    if (!read_u8(buffer, buffer_size, 4, &program) || !read_u8(buffer, buffer_size, 5, &character) ||
        !read_u8(buffer, buffer_size, 6, &flags))
        return 0;
    uint64_t size = 16 + uint64_t{program} * 16384 + uint64_t{character} * 8192;
    // A trainer (flag bit 2) lies between the header and the program banks.
    if ((flags & 0x04) != 0)
        size += 512;
    format_accept_sized(new_file, "nes", &format_nes, size);
    new_file->min_size = 16;
    return 1;
}

void register_signatures_nes(format_stat_t *stat)
{
    register_signature(0, nes_magic, sizeof(nes_magic), header_check_nes, stat);
}

const format_desc_t format_nes = {
    "nes",
    "iNES/iNES 2.0 ROM image",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 0, register_signatures_nes};
