// Nikon dsc files, known by "MLT" at 588; off unless the enable file switches them on.
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/carve/signature_index.h"

static const uint8_t dsc_magic[] = {'M', 'L', 'T'};

static int header_check_dsc(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    return format_accept(new_file, "dsc");
}

void register_signatures_dsc(format_stat_t *stat)
{
    register_signature(588, dsc_magic, sizeof(dsc_magic), header_check_dsc, stat);
}

const format_desc_t format_dsc = {"dsc", "Nikon dsc", 0, 1048576, 0, 0, register_signatures_dsc};
