// StuffIt archives: known by the signature alone; no length, so an archive runs until
// another header or its maximum size.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/archives.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t sit_magic[] = {'S', 't', 'u', 'f', 'f', 'I', 't'};

int header_check_sit(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    return format_accept(new_file, "sit");
}

void register_signatures_sit(format_stat_t *stat)
{
    register_signature(0, sit_magic, sizeof(sit_magic), header_check_sit, stat);
}

const format_desc_t format_sit = {"sit", "StuffIt Archive", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_sit};
