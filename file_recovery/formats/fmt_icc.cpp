// Colour profiles: the profile's size is its first field.
#include "file_recovery/formats/pictures.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t icc_magic[] = {'a', 'c', 's', 'p'};

int header_check_icc(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint32_t size = 0;
    if (!read_be32(buffer, buffer_size, 0, &size) || size < 128 || !in_bounds(buffer_size, 0, 128))
        return 0;
    // The version's reserved bytes, and the profile id's tail with the reserved bytes
    // that end the header.
    if (buffer[10] != 0 || buffer[11] != 0)
        return 0;
    for (uint32_t i = 100; i < 128; i++)
        if (buffer[i] != 0)
            return 0;
    return format_accept_sized(new_file, "icc", &format_icc, size);
}

void register_signatures_icc(format_stat_t *stat)
{
    register_signature(36, icc_magic, sizeof(icc_magic), header_check_icc, stat);
}

const format_desc_t format_icc = {
    "icc",
    "Color profiles",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_icc};
