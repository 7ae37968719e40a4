// 3D models in IFF form (the two kinds by their form type): the form's length gives
// the file's.
#include "file_recovery/formats/cad.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

// Only four bytes are registered, which leaves out the string's closing NUL.
static const char lxo_magic[] = "FORM";

int header_check_lxo(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint32_t length = 0;
    // The length is big-endian. At least 11 is required, and three form-type bytes must be present
    // from offset 8, the first being 'L'.
    if (!read_be32(buffer, buffer_size, 4, &length) || length < 11 || !in_bounds(buffer_size, 8, 3) ||
        buffer[8] != 'L')
        return 0;
    const char *extension = nullptr;
    // "LXO" gives lxo and "LWO" gives lwo; any other form type is refused.
    if (buffer[9] == 'X' && buffer[10] == 'O')
        extension = "lxo";
    else if (buffer[9] == 'W' && buffer[10] == 'O')
        extension = "lwo";
    else
        return 0;
    // The form length leaves out the 8 bytes of "FORM" and the length itself, so 1000 gives a
    // 1008-byte file. Widening to 64 bits first stops a length near 4 GiB from wrapping.
    return format_accept_sized(new_file, extension, &format_lxo, uint64_t{length} + 8);
}

void register_signatures_lxo(format_stat_t *stat)
{
    register_signature(0, lxo_magic, 4, header_check_lxo, stat);
}

const format_desc_t format_lxo = {
    "lxo",
    "lxo/lwo 3d model",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_lxo};
