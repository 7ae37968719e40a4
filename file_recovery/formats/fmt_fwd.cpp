// Sports computer recordings, known by their head; they run to the next file found.
#include "file_recovery/formats/science.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const char fwd_magic[] = "FRWD0120";

int header_check_fwd(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    return format_accept(new_file, "fwd");
}

void register_signatures_fwd(format_stat_t *stat)
{
    register_signature(0, fwd_magic, 8, header_check_fwd, stat);
}

const format_desc_t format_fwd = {
    "fwd",
    "FRWD Sports Computer",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_fwd};
