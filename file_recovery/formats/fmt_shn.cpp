// Shorten audio: recognised by their signature alone; nothing in them tells where they
// end, so they grow to the next file found.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t shn_magic[] = {'a', 'j', 'k', 'g', 0x02};

static int header_check_shn(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    carved_file_reset(new_file);
    new_file->extension = "shn";
    return 1;
}

void register_signatures_shn(format_stat_t *stat)
{
    register_signature(0, shn_magic, sizeof(shn_magic), header_check_shn, stat);
}

const format_desc_t format_shn = {"shn", "Shorten audio file", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_shn};
