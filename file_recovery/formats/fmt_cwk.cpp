// AppleWorks documents: "BOBO" after the version, and a marker F0 F1 F2 F3 four bytes
// before the end.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/documents_mail.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

// Registered at offset 4, after the version; the check then reads fields from 12 on.
static const uint8_t cwk_magic[] = {'B', 'O', 'B', 'O'};
static const uint8_t cwk_footer[] = {0xF0, 0xF1, 0xF2, 0xF3};
// Bytes that follow the marker before the file ends. A marker starting at 1000 ends at 1004, so
// the file ends at 1008.
#define CWK_FOOTER_EXTRA 4u

int header_check_cwk(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint32_t a = 1, b = 1;
    uint16_t c = 0;
    // The two little-endian words at 12 and 16 must both be zero and the big-endian 16-bit value
    // at 20 must be 1. A failed read of any of them rejects the match.
    if (!read_u32(buffer, buffer_size, 12, &a) || !read_u32(buffer, buffer_size, 16, &b) ||
        !read_be16(buffer, buffer_size, 20, &c) || a != 0 || b != 0 || c != 1)
        return 0;
    format_accept(new_file, "cwk");
    // footer_track follows the marker as blocks pass. final_check_cwk then cuts the file at the
    // last marker plus CWK_FOOTER_EXTRA, using the same marker and extra so both agree on the end.
    new_file->block_check = block_check_cwk;
    new_file->final_check = final_check_cwk;
    return 1;
}

int block_check_cwk(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return footer_track(buffer, buffer_size, file, cwk_footer, sizeof(cwk_footer), CWK_FOOTER_EXTRA, false);
}

void final_check_cwk(carved_file_t *file)
{
    truncate_at_last_footer(file, cwk_footer, sizeof(cwk_footer), CWK_FOOTER_EXTRA);
}

void register_signatures_cwk(format_stat_t *stat)
{
    register_signature(4, cwk_magic, sizeof(cwk_magic), header_check_cwk, stat);
}

// 209715200 (200 MiB) stands where the other formats put FORMAT_MAX_SIZE_DEFAULT.
const format_desc_t format_cwk = {"cwk", "AppleWorks", 0, 209715200, 1, 1, register_signatures_cwk};
