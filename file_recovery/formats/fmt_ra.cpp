// RealAudio: versions 3 and 4 give the length of their header and of their data, so a
// file ends where they say.
#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/audio.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

// ".ra" followed by the byte 0xFD.
static const uint8_t ra_magic[] = {0x2E, 0x72, 0x61, 0xFD};

int header_check_ra(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                    carved_file_t *new_file)
{
    // Bytes 0 to 21 must all be in the buffer before the fields are read. Byte 4 must be zero and
    // byte 5 is the version.
    if (!in_bounds(buffer_size, 0, 22) || buffer[4] != 0)
        return 0;
    // The sums are done in 64 bits, so a data length near 4 GiB does not wrap.
    uint64_t size;
    // Version 3: the big-endian header length at 6, plus 8, plus the data length at 18. For
    // example, 100 and 5000 give 5108.
    if (buffer[5] == 3)
        size = uint64_t{load_be16(buffer + 6)} + 8 + load_be32(buffer + 18);
    else if (buffer[5] == 4 && bytes_at(buffer, buffer_size, 8, ".ra4", 4))
        size = uint64_t{load_be16(buffer + 18)} + 40 + load_be32(buffer + 12);
    else
        return 0;
    // Only versions 3 and 4 reach this line. Any other version byte was rejected above.
    return format_accept_sized(new_file, "ra", &format_ra, size);
}

void register_signatures_ra(format_stat_t *stat)
{
    register_signature(0, ra_magic, sizeof(ra_magic), header_check_ra, stat);
}

const format_desc_t format_ra = {"ra", "Real Audio", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_ra};
