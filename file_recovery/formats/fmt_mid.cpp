// Standard MIDI files: the "MThd" header, then one "MTrk" chunk per track, each giving
// its length. The block check walks the chunks; the final check counts them.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/audio.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

#include <cstring>

static const uint8_t mid_magic[] = {'M', 'T', 'h', 'd', 0x00, 0x00, 0x00, 0x06};
#define MID_HEADER_SIZE 14u

int header_check_mid(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint16_t format = 0;
    uint16_t tracks = 0;
    // Formats 0, 1 and 2 with at least one track pass; the magic has already fixed the header's
    // length field at 6.
    if (!read_be16(buffer, buffer_size, 8, &format) || !read_be16(buffer, buffer_size, 10, &tracks) ||
        format > 2 || tracks == 0)
        return 0;
    const uint32_t blocksize = new_file->blocksize;
    carved_file_reset(new_file);
    new_file->extension = "mid";
    new_file->final_check = final_check_mid;
    // The chunk walk starts at 14, just past the header, and is set only for block sizes of 8 or
    // more; otherwise only the final check measures the file.
    if (blocksize >= 8) {
        new_file->expected_size = MID_HEADER_SIZE;
        new_file->block_check = block_check_mid;
    }
    return 1;
}

// Each chunk must begin with MTrk; its big-endian length plus the 8-byte head moves the cursor, so
// a length of 100 moves it 108 bytes. A wrong tag or an advance that cursor_advance refuses stops
// the walk.
static int mid_track(const uint8_t *p, uint64_t *cursor, carved_file_t *)
{
    if (memcmp(p, "MTrk", 4) != 0 || !cursor_advance(cursor, uint64_t{load_be32(p + 4)} + 8))
        return DC_STOP;
    return DC_CONTINUE;
}

int block_check_mid(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return cursor_walk(buffer, buffer_size, file, 9, mid_track);
}

// Walks the written file again, stepping over as many chunks as the header's track count says; a
// short read or a chunk without the MTrk tag voids the file by setting its size to 0.
void final_check_mid(carved_file_t *file)
{
    uint8_t header[MID_HEADER_SIZE];
    if (file_read_at(file->handle, 0, header, sizeof(header)) != static_cast<int64_t>(sizeof(header))) {
        file->size = 0;
        return;
    }
    const uint32_t tracks = load_be16(header + 10);
    uint64_t end = MID_HEADER_SIZE;
    for (uint32_t t = 0; t < tracks; t++) {
        uint8_t chunk[8];
        if (file_read_at(file->handle, end, chunk, sizeof(chunk)) != static_cast<int64_t>(sizeof(chunk)) ||
            memcmp(chunk, "MTrk", 4) != 0 || !cursor_advance(&end, uint64_t{load_be32(chunk + 4)} + 8)) {
            file->size = 0;
            return;
        }
    }
    // The chunks' end must lie within what was written: two tracks of lengths 6 and 20 end at 14 +
    // 14 + 28 = 56, so a 50-byte file is voided rather than cut.
    file->size = end <= file->size ? end : 0;
}

void register_signatures_mid(format_stat_t *stat)
{
    register_signature(0, mid_magic, sizeof(mid_magic), header_check_mid, stat);
}

const format_desc_t format_mid = {"mid", "MIDI Musical Instrument Digital Interface", 0, 52428800, 1, 1,
                                  register_signatures_mid};
