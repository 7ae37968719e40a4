// Contax raw pictures, known by their maker's mark at 25; they run to the next file found.
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/carve/signature_index.h"

static const uint8_t raw_magic[] = {'A', 'R', 'E', 'C', 'O', 'Y', 'K'};

static int header_check_raw(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    return format_accept(new_file, "raw");
}

void register_signatures_raw(format_stat_t *stat)
{
    register_signature(25, raw_magic, sizeof(raw_magic), header_check_raw, stat);
}

const format_desc_t format_raw = {
    "raw",
    "Contax picture RAW",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_raw};
