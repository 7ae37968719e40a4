// Engine management unit files: always 2416 bytes.
#include "file_recovery/formats/science.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const char gct_magic[] = "JLGEN2XFI";

int header_check_gct(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    // The file is accepted at this fixed length, so it is not followed block by block, and the
    // buffer is never read.
    return format_accept_sized(new_file, "gct", &format_gct, 2416);
}

void register_signatures_gct(format_stat_t *stat)
{
    // The signature is nine characters: the literal without its closing NUL.
    register_signature(0, gct_magic, 9, header_check_gct, stat);
}

const format_desc_t format_gct = {
    "gct",
    "XFI Electronic Fuel Injection Systems",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_gct};
