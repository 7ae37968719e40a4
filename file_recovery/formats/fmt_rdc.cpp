// Rollei camera pictures, known by their head; they run to the next file found.
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/carve/signature_index.h"

static const uint8_t rdc_magic[] = {'D', 'S', 'C', '-', 'I', 'm', 'a', 'g', 'e'};

static int header_check_rdc(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    return format_accept(new_file, "rdc");
}

void register_signatures_rdc(format_stat_t *stat)
{
    register_signature(0, rdc_magic, sizeof(rdc_magic), header_check_rdc, stat);
}

const format_desc_t format_rdc = {
    "rdc",
    "Rollei picture",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_rdc};
