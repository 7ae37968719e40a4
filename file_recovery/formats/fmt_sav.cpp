// SPSS saved data files, known by their signature alone.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/databases.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

// The terminating NUL is left out of the registered length, so only the 23 text characters must
// match at offset 0.
static const char sav_magic[] = "$FL2@(#) SPSS DATA FILE";

// Nothing past the signature is checked.
int header_check_sav(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    return format_accept(new_file, "sav");
}

void register_signatures_sav(format_stat_t *stat)
{
    register_signature(0, sav_magic, sizeof(sav_magic) - 1, header_check_sav, stat);
}

// A guard of 0 lets a new header end the file at any size.
const format_desc_t format_sav = {"sav", "SPSS (Statistical Package for the Social Sciences) saved data",
                                  0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_sav};
