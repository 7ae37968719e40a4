// CAD drawings of a 3D design suite, known by their head; they run to the next file found.
#include "file_recovery/formats/cad.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t catdrawing_magic[] = {'V', '5', '_', 'C', 'F', 'V', '2', 0x00, 0x00};

int header_check_catdrawing(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    return format_accept(new_file, "catdrawing");
}

void register_signatures_catdrawing(format_stat_t *stat)
{
    register_signature(0, catdrawing_magic, sizeof(catdrawing_magic), header_check_catdrawing, stat);
}

const format_desc_t format_catdrawing = {
    "catdrawing",
    "CATIA",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_catdrawing};
