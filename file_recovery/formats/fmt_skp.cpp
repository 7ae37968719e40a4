// 3D sketch models, known by their head (a UTF-16 name); they run to the next file found.
#include "file_recovery/formats/cad.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t skp_magic[] = {0xFF, 0xFE, 0xFF, 0x0E, 'S', 0, 'k', 0, 'e', 0, 't', 0, 'c', 0, 'h', 0, 'U', 0,
                                    'p', 0, ' ', 0, 'M', 0, 'o', 0, 'd', 0, 'e', 0, 'l', 0};

int header_check_skp(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    return format_accept(new_file, "skp");
}

void register_signatures_skp(format_stat_t *stat)
{
    register_signature(0, skp_magic, sizeof(skp_magic), header_check_skp, stat);
}

const format_desc_t format_skp = {"skp", "SketchUp", 0, 10485760, 1, 1, register_signatures_skp};
