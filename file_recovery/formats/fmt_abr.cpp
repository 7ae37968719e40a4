// Photoshop brushes, known by their head; they run to the next file found.
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/carve/signature_index.h"

static const uint8_t abr_magic[] = {0x00, 0x02, '8', 'B', 'I', 'M', 's', 'a', 'm', 'p', 0x00};

static int header_check_abr(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    return format_accept(new_file, "abr");
}

void register_signatures_abr(format_stat_t *stat)
{
    register_signature(2, abr_magic, sizeof(abr_magic), header_check_abr, stat);
}

const format_desc_t format_abr = {"abr", "Adobe Brush", 0, 104857600, 1, 1, register_signatures_abr};
