// DV streams: frames of 144000 bytes (625-line system) or 120000 bytes (525-line),
// each starting with a DIF header block; followed frame by frame.
#include "file_recovery/formats/video.h"

#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

#include <vector>

#define DV_FRAME_625 144000u
#define DV_FRAME_525 120000u
#define DV_DIF_BLOCK 80u

static const uint8_t dv_header[] = {0x1F, 0x07, 0x00};

// The DIF header block of a frame's first sequence. Bytes 5-7 end in an application
// ID: 0 in consumer DV, 1 in the 4:1:1 professional kind that programs also write for
// the 525-line system; both have the same frames.
static bool dv_application_byte(uint8_t b)
{
    return (b & 0xFE) == 0x78;
}

static bool dv_header_block(const uint8_t *p)
{
    return p[0] == 0x1F && p[1] == 0x07 && p[2] == 0x00 && dv_application_byte(p[5]) && dv_application_byte(p[6]) &&
           dv_application_byte(p[7]);
}

int header_check_dv(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *in_progress,
                    carved_file_t *new_file)
{
    if (in_progress->stat != nullptr && in_progress->stat->descriptor == &format_dv)
        return 0;
    if (buffer_size < 8 || !dv_header_block(buffer))
        return 0;
    const bool system_625 = (buffer[3] & 0x80) != 0;
    const uint32_t blocksize = new_file->blocksize;
    format_accept(new_file, "dv");
    new_file->final_check = system_625 ? final_check_dv_625 : final_check_dv_525;
    if (blocksize >= 8)
        new_file->block_check = system_625 ? block_check_dv_625 : block_check_dv_525;
    return 1;
}

static int dv_step_625(const uint8_t *p, uint64_t *cursor, carved_file_t *)
{
    return dv_header_block(p) && cursor_advance(cursor, DV_FRAME_625) ? DC_CONTINUE : DC_STOP;
}

static int dv_step_525(const uint8_t *p, uint64_t *cursor, carved_file_t *)
{
    return dv_header_block(p) && cursor_advance(cursor, DV_FRAME_525) ? DC_CONTINUE : DC_STOP;
}

int block_check_dv_625(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return cursor_walk(buffer, buffer_size, file, 8, dv_step_625);
}

int block_check_dv_525(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return cursor_walk(buffer, buffer_size, file, 8, dv_step_525);
}

// Keeps the whole frames, from the last two on, whose DIF blocks all carry the
// file's own sequence bits: the size ends before the first foreign frame.
static void dv_final(carved_file_t *file, uint32_t frame)
{
    uint8_t first[2];
    if (file_read_at(file->handle, 0, first, sizeof(first)) != sizeof(first)) {
        file->size = 0;
        return;
    }
    const uint64_t frames = file->size / frame;
    uint64_t pos = frames >= 2 ? (frames - 2) * frame : 0;
    std::vector<uint8_t> data(frame);
    while (pos < file->size) {
        if (file_read_at(file->handle, pos, data.data(), frame) != static_cast<int64_t>(frame))
            break;
        bool same = true;
        for (uint32_t b = 0; b + DV_DIF_BLOCK <= frame && same; b += DV_DIF_BLOCK)
            same = (data[b + 1] & 0x0F) == (first[1] & 0x0F);
        if (!same)
            break;
        pos += frame;
    }
    file->size = pos;
}

void final_check_dv_625(carved_file_t *file)
{
    dv_final(file, DV_FRAME_625);
}

void final_check_dv_525(carved_file_t *file)
{
    dv_final(file, DV_FRAME_525);
}

void register_signatures_dv(format_stat_t *stat)
{
    register_signature(0, dv_header, sizeof(dv_header), header_check_dv, stat);
}

const format_desc_t format_dv = {
    "dv",
    "DIF Digital Video",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_dv};
