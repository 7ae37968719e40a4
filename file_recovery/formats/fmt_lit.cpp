// E-books of the ITOL/ITLS container: nothing in the head gives their length, so a
// file grows until the next header.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

static const uint8_t lit_magic[] = {'I', 'T', 'O', 'L', 'I', 'T', 'L', 'S', 0x01, 0x00, 0x00, 0x00};

static int header_check_lit(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                            carved_file_t *new_file)
{
    if (!bytes_at(buffer, buffer_size, 0, lit_magic, sizeof(lit_magic)))
        return 0;
    carved_file_reset(new_file);
    new_file->extension = "lit";
    return 1;
}

void register_signatures_lit(format_stat_t *stat)
{
    register_signature(0, lit_magic, sizeof(lit_magic), header_check_lit, stat);
}

const format_desc_t format_lit = {
    "lit",
    "Microsoft ITOL/ITLS",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_lit};
