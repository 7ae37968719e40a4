// Tool paths of the text CAD family that ends with "#END_OF_UGC".
#include "file_recovery/formats/cad.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_modules.h"

static const char tph_magic[] = "#UGC:2 MFG_TOOL_PATH";

int header_check_tph(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    // The check is handed to proe_accept, shared with the other text CAD formats, with "tph" as
    // extension.
    return proe_accept(buffer, buffer_size, 20, 4, new_file, "tph");
}

void register_signatures_tph(format_stat_t *stat)
{
    // The 20 characters of the magic, without its NUL.
    register_signature(0, tph_magic, 20, header_check_tph, stat);
}

const format_desc_t format_tph = {
    "tph",
    "Pro/ENGINEER ToolPath",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_tph};
