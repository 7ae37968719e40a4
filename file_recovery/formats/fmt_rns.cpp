// Reason songs: recognised by their signature alone; nothing in them tells where they
// end, so they grow to the next file found.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_modules.h"

static const char rns_magic[] = "Propellerheads Reason Song File";

static int header_check_rns(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    carved_file_reset(new_file);
    new_file->extension = "rns";
    return 1;
}

void register_signatures_rns(format_stat_t *stat)
{
    register_signature(0, rns_magic, sizeof(rns_magic) - 1, header_check_rns, stat);
}

const format_desc_t format_rns = {"rns", "Reason Audio File", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_rns};
