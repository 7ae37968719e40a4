// Projects of a music sequencer: a fixed header, and a closing pattern 70 bytes before
// the end of the file.
#include "file_recovery/formats/video.h"

#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

// All 14 bytes are registered as the signature and compared again in the header check.
static const uint8_t lso_header[] = {0x13, 0x47, 0xC0, 0xAB, 0x17, 0x05, 0x15,
                                     0x00, 0x03, 0x00, 0x24, 0x00, 0x24, 0x00};
static const uint8_t lso_footer[] = {0xFF, 0xFF, 0xFF, 0x7F, 0x7F, 0x7F};

int header_check_lso(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                      carved_file_t *new_file)
{
    if (!bytes_at(buffer, buffer_size, 0, lso_header, sizeof(lso_header)))
        return 0;
    format_accept(new_file, "lso");
    // Both hooks pass the same footer and the same distance of 70, so the two calls must change
    // together. The block check follows the pattern while the file grows, and the final check
    // trims the file by it.
    new_file->block_check = block_check_lso;
    new_file->final_check = final_check_lso;
    return 1;
}

int block_check_lso(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    // The 70 is the distance between the closing pattern and the end of the file.
    return footer_track(buffer, buffer_size, file, lso_footer, sizeof(lso_footer), 70, false);
}

void final_check_lso(carved_file_t *file)
{
    // This uses the same 70 and footer as block_check_lso, so the kept end agrees with what was
    // tracked.
    truncate_at_last_footer(file, lso_footer, sizeof(lso_footer), 70);
}

void register_signatures_lso(format_stat_t *stat)
{
    register_signature(0, lso_header, sizeof(lso_header), header_check_lso, stat);
}

const format_desc_t format_lso = {
    "lso",
    "Logic Platinum File",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_lso};
