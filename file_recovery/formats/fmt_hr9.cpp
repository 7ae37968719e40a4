// Heredis genealogy files: their signature begins with the marker C0 DE CA FE that
// also ends the file, 76 bytes before its end. The marker at the file's first byte is
// the signature, never the end.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/databases.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

static const uint8_t hr9_magic[] = {0xC0, 0xDE, 0xCA, 0xFE, 0x00, 0x00, 0x00, 0x00, 'H',
                                    'e',  'r',  'e',  'd',  'i',  's',  0x99, 0x20};
static const uint8_t hr9_footer[] = {0xC0, 0xDE, 0xCA, 0xFE};
#define HR9_FOOTER_EXTRA 76u

int header_check_hr9(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    format_accept(new_file, "hr9");
    new_file->block_check = block_check_hr9;
    new_file->final_check = final_check_hr9;
    return 1;
}

int block_check_hr9(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return footer_track(buffer, buffer_size, file, hr9_footer, sizeof(hr9_footer), HR9_FOOTER_EXTRA, false);
}

void final_check_hr9(carved_file_t *file)
{
    truncate_at_last_footer(file, hr9_footer, sizeof(hr9_footer), HR9_FOOTER_EXTRA);
}

void register_signatures_hr9(format_stat_t *stat)
{
    register_signature(0, hr9_magic, sizeof(hr9_magic), header_check_hr9, stat);
}

const format_desc_t format_hr9 = {"hr9", "Heredis - Genealogy", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1,
                                  register_signatures_hr9};
