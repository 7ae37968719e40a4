// Assemblies of the text CAD family that ends with "#END_OF_UGC".
#include "file_recovery/formats/cad.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_modules.h"

// 16 characters, with a trailing space; the null is not matched.
static const char asm_magic[] = "#UGC:2 ASSEMBLY ";

int header_check_asm(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    // The magic's length 16 is passed along with the extension.
    return proe_accept(buffer, buffer_size, 16, 4, new_file, "asm");
}

void register_signatures_asm(format_stat_t *stat)
{
    // All 16 bytes of the magic are registered at offset 0.
    register_signature(0, asm_magic, 16, header_check_asm, stat);
}

const format_desc_t format_asm = {
    "asm",
    "Pro/ENGINEER Assembly",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_asm};
