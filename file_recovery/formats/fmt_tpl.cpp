// Photoshop tool presets, known by their head; they run to the next file found.
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/carve/signature_index.h"

static const uint8_t tpl_magic[] = {'8', 'B', 'T', 'P', 0x00, 0x00, 0x00};

static int header_check_tpl(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    return format_accept(new_file, "tpl");
}

void register_signatures_tpl(format_stat_t *stat)
{
    register_signature(0, tpl_magic, sizeof(tpl_magic), header_check_tpl, stat);
}

const format_desc_t format_tpl = {
    "tpl",
    "Adobe Tool Preset",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_tpl};
