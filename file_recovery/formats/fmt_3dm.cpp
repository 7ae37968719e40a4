// 3D NURBS models: the head, spaces, then the version number; they run to the next
// file found.
#include "file_recovery/formats/cad.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const char m3dm_magic[] = "3D Geometry File Format ";

int header_check_3dm(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint32_t i = 24;
    while (i < buffer_size && buffer[i] == ' ')
        i++;
    // Spaces to the buffer's end are no version.
    if (i >= buffer_size || !is_digit(buffer[i]))
        return 0;
    return format_accept(new_file, "3dm");
}

void register_signatures_3dm(format_stat_t *stat)
{
    register_signature(0, m3dm_magic, 24, header_check_3dm, stat);
}

const format_desc_t format_3dm = {
    "3dm",
    "Rhino / openNURBS",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_3dm};
