// Design drawings of a CAD program, known by their head; they run to the next file
// found.
#include "file_recovery/formats/cad.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const char mcd_magic[] = "VectorWorks";

int header_check_mcd(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    if (!in_bounds(buffer_size, 0, 2) || buffer[0] != 0 || buffer[1] != 0 ||
        !bytes_at(buffer, buffer_size, 14, mcd_magic, 11))
        return 0;
    return format_accept(new_file, "mcd");
}

void register_signatures_mcd(format_stat_t *stat)
{
    register_signature(14, mcd_magic, 11, header_check_mcd, stat);
}

const format_desc_t format_mcd = {
    "mcd",
    "VectorWorks",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_mcd};
