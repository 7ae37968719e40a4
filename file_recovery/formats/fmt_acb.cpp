// Photoshop colour books, known by their head; they run to the next file found.
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/carve/signature_index.h"

static const uint8_t acb_magic[] = {'8', 'B', 'C', 'B', 0x00, 0x01, 0x0B};

static int header_check_acb(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    return format_accept(new_file, "acb");
}

void register_signatures_acb(format_stat_t *stat)
{
    register_signature(0, acb_magic, sizeof(acb_magic), header_check_acb, stat);
}

const format_desc_t format_acb = {"acb", "Adobe Color Book", 0, 104857600, 1, 1, register_signatures_acb};
