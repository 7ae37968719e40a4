// Voxel files, known by their text head; they run to the next file found.
#include "file_recovery/formats/cad.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const char binvox_magic[] = "#binvox 1\ndim ";

int header_check_binvox(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    return format_accept(new_file, "binvox");
}

void register_signatures_binvox(format_stat_t *stat)
{
    register_signature(0, binvox_magic, 14, header_check_binvox, stat);
}

const format_desc_t format_binvox = {
    "binvox",
    "Binvox Voxel File",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_binvox};
