// Drawings of a 2D CAD program: the head is a run of fixed floating-point values;
// they run to the next file found.
#include "file_recovery/formats/cad.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t z2d_magic[] = {0xC3, 0x40};

int header_check_z2d(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    static const uint8_t bf40[] = {0xBF, 0x40};
    static const uint8_t b740[] = {0xB7, 0x40};
    if (!bytes_at(buffer, buffer_size, 48, z2d_magic, 2) || !bytes_at(buffer, buffer_size, 56, bf40, 2) ||
        !bytes_at(buffer, buffer_size, 64, bf40, 2) || !bytes_at(buffer, buffer_size, 72, b740, 2))
        return 0;
    return format_accept(new_file, "z2d");
}

void register_signatures_z2d(format_stat_t *stat)
{
    register_signature(40, z2d_magic, sizeof(z2d_magic), header_check_z2d, stat);
}

const format_desc_t format_z2d = {
    "z2d",
    "ZeroCad",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_z2d};
