// FL Studio projects: a 6-byte "FLhd" chunk, then the "FLdt" chunk that holds the rest
// and gives its length.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/audio.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

static const uint8_t flp_magic[] = {'F', 'L', 'h', 'd', 0x06, 0x00, 0x00, 0x00};

int header_check_flp(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint32_t length = 0;
    if (!bytes_at(buffer, buffer_size, 14, "FLdt", 4) || !read_u32(buffer, buffer_size, 18, &length) || length == 0)
        return 0;
    return format_accept_sized(new_file, "flp", &format_flp, uint64_t{length} + 22);
}

void register_signatures_flp(format_stat_t *stat)
{
    register_signature(0, flp_magic, sizeof(flp_magic), header_check_flp, stat);
}

const format_desc_t format_flp = {"flp", "Fruity Loop", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_flp};
