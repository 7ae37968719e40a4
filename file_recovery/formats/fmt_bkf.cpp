// Tape-format backup files: they end 1020 bytes after their last "SFMB" block,
// followed as the blocks pass and searched again on the written file.
#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/archives.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t bkf_magic[] = {'T', 'A', 'P', 'E'};
static const uint8_t bkf_end[] = {'S', 'F', 'M', 'B'};
// Used by both the tracking and the final search, so the two agree on where the file ends.
#define BKF_END_EXTRA 1020u

int header_check_bkf(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint32_t a = 1, b = 1, c = 1;
    uint16_t block = 0;
    // The words at 20, 24 and 36 must be zero, byte 48 at most 2, and the 16-bit value at 8 at
    // least 52. The size test comes before buffer[48] is read, so a short buffer is rejected
    // first.
    if (!read_u32(buffer, buffer_size, 20, &a) || !read_u32(buffer, buffer_size, 24, &b) ||
        !read_u32(buffer, buffer_size, 36, &c) || !read_u16(buffer, buffer_size, 8, &block) || buffer_size < 49 ||
        a != 0 || b != 0 || c != 0 || buffer[48] > 2 || block < 52)
        return 0;
    format_accept(new_file, "bkf");
    // Matches the smallest value accepted for the 16-bit field at offset 8.
    new_file->min_size = 52;
    new_file->block_check = block_check_bkf;
    // The block check follows footers as blocks pass. The final check searches the written file
    // again, so a footer split across blocks is still found.
    new_file->final_check = final_check_bkf;
    return 1;
}

int block_check_bkf(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return footer_track(buffer, buffer_size, file, bkf_end, sizeof(bkf_end), BKF_END_EXTRA, false);
}

void final_check_bkf(carved_file_t *file)
{
    truncate_at_last_footer(file, bkf_end, sizeof(bkf_end), BKF_END_EXTRA);
}

void register_signatures_bkf(format_stat_t *stat)
{
    register_signature(0, bkf_magic, sizeof(bkf_magic), header_check_bkf, stat);
}

// The largest 64-bit value, so no size limit applies.
const format_desc_t format_bkf = {"bkf", "MS Backup file", 0, 18446744073709551615ull, 1, 1,
                                  register_signatures_bkf};
