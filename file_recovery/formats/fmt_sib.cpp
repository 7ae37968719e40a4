// Sibelius scores: recognised by their signature alone; nothing in them tells where
// they end, so they grow to the next file found.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t sib_magic[] = {0x0F, 'S', 'I', 'B', 'E', 'L', 'I', 'U', 'S'};

static int header_check_sib(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    carved_file_reset(new_file);
    new_file->extension = "sib";
    return 1;
}

void register_signatures_sib(format_stat_t *stat)
{
    register_signature(0, sib_magic, sizeof(sib_magic), header_check_sib, stat);
}

const format_desc_t format_sib = {"sib", "Sibelius", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_sib};
