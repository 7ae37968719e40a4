// Sketch drawing databases, known by their head; they run to the next file found.
#include "file_recovery/formats/cad.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const char skd_magic[] = "AutoSketch drawing database\r\n";

int header_check_skd(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    return format_accept(new_file, "skd");
}

void register_signatures_skd(format_stat_t *stat)
{
    register_signature(0, skd_magic, 29, header_check_skd, stat);
}

const format_desc_t format_skd = {
    "skd",
    "AutoSketch drawing",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_skd};
