// Games Factory games, known by their signature alone.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/databases.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

static const uint8_t gam_magic[] = {'G', 'A', 'P', 'P', 0x07, 0x02};

int header_check_gam(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    // Any match of the six bytes at offset 0 is accepted without reading the buffer. No size is
    // set, so the game's end is not known from its own bytes.
    return format_accept(new_file, "gam");
}

void register_signatures_gam(format_stat_t *stat)
{
    register_signature(0, gam_magic, sizeof(gam_magic), header_check_gam, stat);
}

const format_desc_t format_gam = {"gam", "Games Factory", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_gam};
