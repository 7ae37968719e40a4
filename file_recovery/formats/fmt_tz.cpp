// Time-zone information files (versions 1 and 2), known by their signature alone.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/databases.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

// The signature and the zero bytes reserved after the version (none for the first).
static const uint8_t tz_magic1[20] = {'T', 'Z', 'i', 'f'};
static const uint8_t tz_magic2[20] = {'T', 'Z', 'i', 'f', '2'};

int header_check_tz(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    return format_accept(new_file, "tz");
}

void register_signatures_tz(format_stat_t *stat)
{
    register_signature(0, tz_magic1, sizeof(tz_magic1), header_check_tz, stat);
    register_signature(0, tz_magic2, sizeof(tz_magic2), header_check_tz, stat);
}

const format_desc_t format_tz = {"tz", "Timezone info", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_tz};
