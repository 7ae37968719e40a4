// v2i backup images: the signature and the header's format word.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/archives.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

// Registered at offset 0; these four bytes alone do not accept a file.
static const uint8_t v2i_magic[] = {'$', 'C', 'A', 'N'};

int header_check_v2i(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint32_t kind = 0;
    // A buffer too short to hold a 32-bit value at offset 20 fails the read and is rejected, as is
    // any format word other than 0x00080413.
    if (!read_u32(buffer, buffer_size, 20, &kind) || kind != 0x00080413)
        return 0;
    return format_accept(new_file, "v2i");
}

void register_signatures_v2i(format_stat_t *stat)
{
    register_signature(0, v2i_magic, sizeof(v2i_magic), header_check_v2i, stat);
}

const format_desc_t format_v2i = {"v2i", "v2i backup", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_v2i};
