// Music notation scores: a text signature, and an end mark ("-^end") that closes the
// file.
#include "file_recovery/formats/video.h"

#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

// The 18-byte text that starts each score; the header check asks for at least this many bytes as
// the file's minimum size.
static const uint8_t mus_header[] = {'E', 'N', 'I', 'G', 'M', 'A', ' ', 'B', 'I',
                                     'N', 'A', 'R', 'Y', ' ', 'F', 'I', 'L', 'E'};
static const uint8_t mus_footer[] = {'-', '^', 'e', 'n', 'd'};

int header_check_mus(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                      carved_file_t *new_file)
{
    // The signature index matches the 18 bytes at offset 0; this check repeats that match and
    // rejects a buffer too short to hold all of them.
    if (!bytes_at(buffer, buffer_size, 0, mus_header, sizeof(mus_header)))
        return 0;
    format_accept(new_file, "mus");
    new_file->min_size = 18;
    new_file->block_check = block_check_mus;
    new_file->final_check = final_check_mus;
    return 1;
}

// Each block goes to footer_track together with the five-byte end mark, at offset 0, so the mark
// is found where it lies in the data.
int block_check_mus(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return footer_track(buffer, buffer_size, file, mus_footer, sizeof(mus_footer), 0, false);
}

// Once the file is closed, truncate_at_last_footer is given the same end mark, so the file is cut
// by the last "-^end" found.
void final_check_mus(carved_file_t *file)
{
    truncate_at_last_footer(file, mus_footer, sizeof(mus_footer), 0);
}

void register_signatures_mus(format_stat_t *stat)
{
    register_signature(0, mus_header, sizeof(mus_header), header_check_mus, stat);
}

const format_desc_t format_mus = {
    "mus",
    "Finale Music Score",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_mus};
