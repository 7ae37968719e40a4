// MATLAB level 5 data files: the text head and the version and byte-order mark at
// 124; they run to the next file found.
#include "file_recovery/formats/science.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const char mat_magic[] = "MATLAB ";
static const uint8_t mat_mark_be[] = {0x01, 0x00, 'M', 'I'};
static const uint8_t mat_mark_le[] = {0x00, 0x01, 'I', 'M'};

int header_check_mat(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    if (!bytes_at(buffer, buffer_size, 0, mat_magic, 7) ||
        (!bytes_at(buffer, buffer_size, 124, mat_mark_le, 4) && !bytes_at(buffer, buffer_size, 124, mat_mark_be, 4)))
        return 0;
    return format_accept(new_file, "mat");
}

void register_signatures_mat(format_stat_t *stat)
{
    register_signature(0, mat_magic, 7, header_check_mat, stat);
}

const format_desc_t format_mat = {"mat", "Matlab", 0, 10485760, 1, 1, register_signatures_mat};
