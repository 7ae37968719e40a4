// RealMedia files, known by their file header; they run to the next header.
#include "file_recovery/formats/video.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

// The letters ".RMF" and five fixed bytes, all matched together as one nine-byte signature.
static const uint8_t rm_header[] = {'.', 'R', 'M', 'F', 0x00, 0x00, 0x00, 0x12, 0x00};

int header_check_rm(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                    carved_file_t *new_file)
{
    uint32_t headers = 0;
    // The big-endian word at 14 must be at least 3. A buffer too short to hold it also turns the
    // match away.
    if (!read_be32(buffer, buffer_size, 14, &headers) || headers < 3)
        return 0;
    // Nothing here sets a size or an end check for the file.
    return format_accept(new_file, "rm");
}

void register_signatures_rm(format_stat_t *stat)
{
    register_signature(0, rm_header, sizeof(rm_header), header_check_rm, stat);
}

const format_desc_t format_rm = {"rm", "Real Audio", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_rm};
