// Camera raw frames, known by their header; they run to the next header.
#include "file_recovery/formats/video.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

// All 12 bytes, including the word at offset 8, are matched at offset 0 before the check runs.
static const uint8_t ari_header[] = {'A', 'R', 'R', 'I', 0x12, 0x34, 0x56, 0x78, 0x00, 0x10, 0x00, 0x00};

int header_check_ari(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint32_t a = 0, b = 0, c = 0;
    // The three words at 12, 20 and 24 must each be read and nonzero. A buffer too short for any
    // of them rejects the candidate.
    if (!read_u32(buffer, buffer_size, 12, &a) || !read_u32(buffer, buffer_size, 20, &b) ||
        !read_u32(buffer, buffer_size, 24, &c) || a == 0 || b == 0 || c == 0)
        return 0;
    format_accept(new_file, "ari");
    // A candidate found to be shorter than 4096 bytes falls below this format's minimum.
    new_file->min_size = 4096;
    return 1;
}

void register_signatures_ari(format_stat_t *stat)
{
    register_signature(0, ari_header, sizeof(ari_header), header_check_ari, stat);
}

const format_desc_t format_ari = {
    "ari",
    "ARRI Raw Video",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_ari};
