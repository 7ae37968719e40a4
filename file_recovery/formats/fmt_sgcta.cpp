// Ciel accounting files, known by their signature alone.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/databases.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

// Declared with 16 elements, so the seven bytes after 0x01 are zero and all 16 must match.
static const uint8_t sgcta_magic[16] = {'C', 'a', 'm', 'B', 'F', 'i', 'l', 'e', 0x01};

int header_check_sgcta(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    // The result of format_accept is returned unchanged; no field is read.
    return format_accept(new_file, "sgcta");
}

void register_signatures_sgcta(format_stat_t *stat)
{
    register_signature(0, sgcta_magic, sizeof(sgcta_magic), header_check_sgcta, stat);
}

// No guard and the default maximum size, so only another header or that cap ends a file.
const format_desc_t format_sgcta = {"sgcta", "Ciel", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_sgcta};
