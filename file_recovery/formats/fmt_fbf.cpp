// SymBackup sets: known by the signature alone; no length, so a set runs until another
// header or its maximum size.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/archives.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t fbf_magic[] = {'S', 'y', 'm', 'B', 'a', 'k', 'U', 'p', ' ', ' ', '1', '.', '0', 0x0A, 0x1A, 0x01};

int header_check_fbf(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    return format_accept(new_file, "fbf");
}

void register_signatures_fbf(format_stat_t *stat)
{
    register_signature(0, fbf_magic, sizeof(fbf_magic), header_check_fbf, stat);
}

const format_desc_t format_fbf = {"fbf", "SymBackup", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_fbf};
