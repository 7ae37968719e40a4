// Handheld console game images: the logo's check bytes in the header mark them.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/executables.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

// Matched at offset 192 of the image, not at its start, as the registration below gives.
static const uint8_t nds_magic[] = {0x24, 0xFF, 0xAE, 0x51, 0x69, 0x9A};

int header_check_nds(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    format_accept(new_file, "nds");
    // 198 is 192 + 6, the end of the signature, so a shorter file cannot hold the match that found
    // it.
    new_file->min_size = 198;
    // The signature is the whole check: no other byte is read and no size is set.
    return 1;
}

void register_signatures_nds(format_stat_t *stat)
{
    // Registered at offset 192, so the match lies 192 bytes after the start of the file it opens.
    register_signature(192, nds_magic, sizeof(nds_magic), header_check_nds, stat);
}

const format_desc_t format_nds = {
    "nds",
    "Nintendo DS Game ROM Image",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_nds};
