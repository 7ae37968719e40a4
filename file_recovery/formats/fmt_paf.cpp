// Genealogy databases: two version texts and the program's mark; nothing gives their end.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/app_data.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

// Eleven bytes at offset 0, NUL bytes included.
static const uint8_t paf_magic[] = {'5', '0', '0', 0, '5', '0', '0', 0, 'P', 'A', 'F'};

int header_check_paf(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    // Nothing past the signature is read, and no size or end is set; format_accept's result is
    // returned.
    return format_accept(new_file, "paf");
}

void register_signatures_paf(format_stat_t *stat)
{
    register_signature(0, paf_magic, sizeof(paf_magic), header_check_paf, stat);
}

const format_desc_t format_paf = {
    "paf",
    "Personal Ancestral File",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_paf};
