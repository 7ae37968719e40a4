// Type libraries: the header gives the file's length.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/executables.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

// Sixteen bytes, all of them matched, since the array holds no terminating NUL.
static const uint8_t xpt_magic[] = {'X', 'P', 'C', 'O', 'M', '\n', 'T', 'y', 'p', 'e', 'L', 'i', 'b', '\r', '\n', 0x1A};

int header_check_xpt(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint32_t length = 0;
    // The file's total length is a big-endian 32-bit field at 20. Anything under 65 is refused.
    // The length is clamped to the descriptor's maximum and then ends the file.
    if (!read_be32(buffer, buffer_size, 20, &length) || length < 65)
        return 0;
    format_accept_sized(new_file, "xpt", &format_xpt, length);
    new_file->min_size = 65;
    return 1;
}

void register_signatures_xpt(format_stat_t *stat)
{
    register_signature(0, xpt_magic, sizeof(xpt_magic), header_check_xpt, stat);
}

const format_desc_t format_xpt = {
    "xpt",
    "Mozilla XPCOM Type Library",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_xpt};
