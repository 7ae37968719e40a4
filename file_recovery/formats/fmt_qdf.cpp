// Quicken data files, known by their signature alone.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/databases.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

// Four fixed bytes and two zero bytes at the file's start.
static const uint8_t qdf_magic[] = {0xAC, 0x9E, 0xBD, 0x8F, 0x00, 0x00};

// Every match is accepted with no further test. Nothing here sets a size, a minimum or an end
// check.
int header_check_qdf(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    return format_accept(new_file, "qdf");
}

void register_signatures_qdf(format_stat_t *stat)
{
    // Registered at offset 0 with all six bytes of the signature.
    register_signature(0, qdf_magic, sizeof(qdf_magic), header_check_qdf, stat);
}

const format_desc_t format_qdf = {"qdf", "Quicken", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_qdf};
