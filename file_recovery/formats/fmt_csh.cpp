// Photoshop custom shapes, known by their head; they run to the next file found.
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/carve/signature_index.h"

static const uint8_t csh_magic[] = {'c', 'u', 's', 'h', 0x00, 0x00, 0x00, 0x02, 0x00, 0x00};

static int header_check_csh(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    return format_accept(new_file, "csh");
}

void register_signatures_csh(format_stat_t *stat)
{
    register_signature(0, csh_magic, sizeof(csh_magic), header_check_csh, stat);
}

const format_desc_t format_csh = {
    "csh",
    "Adobe Custom shapes",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_csh};
