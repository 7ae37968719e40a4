// Messenger quality-log files, known by their signature alone.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/databases.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

// Six bytes including the trailing zero, matched at offset 0.
static const uint8_t sqm_magic[] = {'M', 'S', 'Q', 'M', 'x', 0x00};

// Accepted on the signature alone; nothing in the header is read.
int header_check_sqm(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    return format_accept(new_file, "sqm");
}

void register_signatures_sqm(format_stat_t *stat)
{
    register_signature(0, sqm_magic, sizeof(sqm_magic), header_check_sqm, stat);
}

// Capped at 104857600 bytes (100 MiB) and has no guard, so another header ends it sooner.
const format_desc_t format_sqm = {"sqm", "Windows Live Messenger Log File",
                                  0, 104857600, 1, 1, register_signatures_sqm};
