// AMR narrow-band speech: "#!AMR\n", then frames whose first byte gives their type and
// so their length. The block check follows the frames to the end of the recording.
#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/audio.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

static const uint8_t amr_magic[] = {'#', '!', 'A', 'M', 'R', '\n'};
// Frame length with its header byte by the 4-bit frame type: the eight speech modes,
// comfort noise (SID), then the reserved types and "no data", which are the header
// byte alone.
static const uint8_t amr_frame_length[16] = {13, 14, 16, 18, 20, 21, 27, 32, 6, 1, 1, 1, 1, 1, 1, 1};

// A frame header byte: no following-frame bit, no padding bits, and not the start of
// zeros.
static bool amr_frame_header(const uint8_t *p)
{
    return (p[0] & 0x83) == 0 && !(p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0);
}

int header_check_amr(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    if (!in_bounds(buffer_size, 6, 4) || !amr_frame_header(buffer + 6))
        return 0;
    carved_file_reset(new_file);
    new_file->extension = "amr";
    new_file->expected_size = sizeof(amr_magic);
    new_file->block_check = block_check_amr;
    new_file->final_check = final_check_expected_size;
    return 1;
}

static int amr_frame(const uint8_t *p, uint64_t *cursor, carved_file_t *)
{
    if (!amr_frame_header(p))
        return DC_STOP;
    *cursor += amr_frame_length[(p[0] >> 3) & 0x0F];
    return DC_CONTINUE;
}

int block_check_amr(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    // The header byte and the three after it, which tell zeros from a frame.
    return cursor_walk(buffer, buffer_size, file, 5, amr_frame);
}

void register_signatures_amr(format_stat_t *stat)
{
    register_signature(0, amr_magic, sizeof(amr_magic), header_check_amr, stat);
}

const format_desc_t format_amr = {"amr", "Adaptive Multi-Rate", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1,
                                  register_signatures_amr};
