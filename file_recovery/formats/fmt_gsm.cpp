// GSM 06.10 full-rate speech: bare 33-byte frames whose first byte is 0xD0 to 0xDF.
// A one-byte signature matches often, so a header needs three or more such frames in
// its block and the format is off unless switched on.
#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/audio.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

// Every frame is 33 bytes long. The header check tests each frame start in its block at this
// stride, and gsm_step moves the cursor on by one frame.
#define GSM_FRAME 33u

// These are the sixteen bytes whose high nibble is 0xD, the same set gsm_frame accepts. Each one
// is registered as a signature so that any frame start can open a file.
static const uint8_t gsm_magic[16] = {0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7,
                                      0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF};

static bool gsm_frame(uint8_t b)
{
    return (b & 0xF0) == 0xD0;
}

int header_check_gsm(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *in_progress,
                     carved_file_t *new_file)
{
    // When the file in progress is already GSM, a frame at a block start continues that file, so
    // no new file is opened.
    if (in_progress->stat != nullptr && in_progress->stat->descriptor == &format_gsm)
        return 0;
    const uint32_t blocksize = new_file->blocksize;
    uint32_t frames = 0;
    // With a blocksize of 512, the offsets tested are 0, 33, …, 495, which is 16 frames. A
    // blocksize of 66 gives only offsets 0 and 33, so it is refused below.
    for (uint64_t off = 0; off < blocksize; off += GSM_FRAME, frames++)
        if (off >= buffer_size || !gsm_frame(buffer[off]))
            return 0;
    if (frames < 3)
        return 0;
    carved_file_reset(new_file);
    new_file->extension = "gsm";
    new_file->min_size = GSM_FRAME;
    new_file->block_check = block_check_gsm;
    new_file->final_check = final_check_expected_size;
    return 1;
}

static int gsm_step(const uint8_t *p, uint64_t *cursor, carved_file_t *)
{
    if (!gsm_frame(p[0]))
        return DC_STOP;
    *cursor += GSM_FRAME;
    return DC_CONTINUE;
}

int block_check_gsm(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    // The record size is 1 because gsm_step reads only p[0].
    return cursor_walk(buffer, buffer_size, file, 1, gsm_step);
}

void register_signatures_gsm(format_stat_t *stat)
{
    // Each of the 16 bytes is registered at offset 0 with a length of one.
    for (uint32_t k = 0; k < sizeof(gsm_magic); k++)
        register_signature(0, gsm_magic + k, 1, header_check_gsm, stat);
}

// header_check_gsm compares the in-progress file's descriptor with this address.
const format_desc_t format_gsm = {"gsm", "Group Speciale Mobile GSM 06.10", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 0,
                                  register_signatures_gsm};
