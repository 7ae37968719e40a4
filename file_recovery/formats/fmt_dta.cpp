// Stata data sets (format versions 113 and 114), known by their signature alone.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/databases.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

// The first byte is the format version, 0x71 = 113 and 0x72 = 114. Both versions share the two
// bytes that follow.
static const uint8_t dta_magic1[] = {0x71, 0x02, 0x01};
static const uint8_t dta_magic2[] = {0x72, 0x02, 0x01};

int header_check_dta(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    // Nothing past the three signature bytes is checked, so any data starting with either one is
    // accepted.
    return format_accept(new_file, "dta");
}

void register_signatures_dta(format_stat_t *stat)
{
    register_signature(0, dta_magic1, sizeof(dta_magic1), header_check_dta, stat);
    register_signature(0, dta_magic2, sizeof(dta_magic2), header_check_dta, stat);
}

const format_desc_t format_dta = {"dta", "SPSS", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 0, register_signatures_dta};
