// iTunes databases: the "mhbd" header (104 bytes) gives the database's whole length.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/audio.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

// The last four bytes are the little-endian value 0x68, which is 104, the header length that
// min_size repeats below.
static const uint8_t itu_magic[] = {'m', 'h', 'b', 'd', 0x68, 0x00, 0x00, 0x00};

int header_check_itu(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint32_t length = 0;
    // The u32 at offset 8 is the whole database length; a length under 12 refuses the header, as
    // does a buffer too short to hold that field.
    if (!read_u32(buffer, buffer_size, 8, &length) || length < 12)
        return 0;
    format_accept_sized(new_file, "itu", &format_itu, length);
    new_file->min_size = 104;
    return 1;
}

void register_signatures_itu(format_stat_t *stat)
{
    register_signature(0, itu_magic, sizeof(itu_magic), header_check_itu, stat);
}

const format_desc_t format_itu = {"itu", "iTunes", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_itu};
