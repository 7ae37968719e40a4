// CAM drawings and tool files; the version text after the head tells the older kind
// of each. They run to the next file found.
#include "file_recovery/formats/cad.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

// Two heads are registered at offset 0, one of 16 bytes and one of 20, each with its own check. In
// each check the version text decides between two extensions, and accepted files run to the next
// header found.
static const char amd_magic[] = "Licom-APS File V";
static const char amt_magic[] = "Licom-APS Tool File ";

int header_check_amd(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    // Only the 16 letters are compared, so the literal's closing zero is not part of the match.
    if (!bytes_at(buffer, buffer_size, 0, amd_magic, 16))
        return 0;
    // A version of "1.19" right after the head gives atd; any other version keeps amd.
    return format_accept(new_file, bytes_at(buffer, buffer_size, 16, "1.19", 4) ? "atd" : "amd");
}

int header_check_amt(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    if (!bytes_at(buffer, buffer_size, 0, amt_magic, 20))
        return 0;
    // The version is read at 21, one byte past the 20-byte head, so the byte at 20 is not checked.
    // A version of "1.08" gives att; anything else gives amt.
    return format_accept(new_file, bytes_at(buffer, buffer_size, 21, "1.08", 4) ? "att" : "amt");
}

void register_signatures_amd(format_stat_t *stat)
{
    register_signature(0, amd_magic, 16, header_check_amd, stat);
    register_signature(0, amt_magic, 20, header_check_amt, stat);
}

const format_desc_t format_amd = {
    "amd",
    "AlphaCAM (amd/amt/atd/att)",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_amd};
