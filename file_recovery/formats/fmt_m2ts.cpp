// Streams of 192-byte packets (a 4-byte time stamp and a 188-byte transport packet),
// as disc and camcorder recordings hold them: followed packet by packet through the
// sync byte, so a stream ends at the start of its first broken packet.
#include "file_recovery/formats/video.h"

#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

#include <cstring>

#define M2TS_PACKET 192u
#define TS_SYNC 0x47

int header_check_m2ts(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *in_progress,
                      carved_file_t *new_file)
{
    // Inside a stream being followed every packet looks like a start. The stream may
    // have come in through the plain-stream row too, so its block check tells.
    if (in_progress->stat != nullptr &&
        (in_progress->block_check == block_check_m2ts ||
         (in_progress->stat->descriptor == &format_m2ts && in_progress->blocksize < 5)))
        return 0;
    for (uint64_t at = 4; at < buffer_size; at += M2TS_PACKET)
        if (buffer[at] != TS_SYNC)
            return 0;
    const char *extension = "ts";
    if (in_bounds(buffer_size, 232, 4) && memcmp(buffer + 215, buffer + 232, 4) == 0) {
        if (memcmp(buffer + 215, "HDMV", 4) == 0 || memcmp(buffer + 215, "HDPR", 4) == 0)
            extension = "m2ts";
        else if (memcmp(buffer + 215, "SDVS", 4) == 0)
            extension = "tod";
    }
    const uint32_t blocksize = new_file->blocksize;
    format_accept(new_file, extension);
    new_file->min_size = M2TS_PACKET;
    new_file->rename = rename_m2ts;
    if (blocksize >= 5) {
        new_file->expected_size = 0;
        new_file->block_check = block_check_m2ts;
        new_file->final_check = final_check_truncate_expected;
    }
    return 1;
}

static int m2ts_step(const uint8_t *packet, uint64_t *cursor, carved_file_t *)
{
    if (packet[4] != TS_SYNC || !cursor_advance(cursor, M2TS_PACKET))
        return DC_STOP;
    return DC_CONTINUE;
}

int block_check_m2ts(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return cursor_walk(buffer, buffer_size, file, 5, m2ts_step);
}

void ts_rename_pid(const char *path, uint32_t packet_length, uint32_t packet_at)
{
    uint8_t head[M2TS_PACKET];
    if (packet_length > sizeof(head) ||
        video_written_head(path, head, packet_length) != static_cast<int64_t>(packet_length))
        return;
    const unsigned pid = (head[packet_at + 1] & 0x1Fu) << 8 | head[packet_at + 2];
    char text[16];
    const int n = snprintf(text, sizeof(text), "pid_%u", pid);
    rename_file_with_text(path, text, static_cast<uint32_t>(n), 0, nullptr, 1, 0);
}

void rename_m2ts(const char *path)
{
    ts_rename_pid(path, M2TS_PACKET, 4);
}

void register_signatures_m2ts(format_stat_t *stat)
{
    register_signature(215, "HDMV", 4, header_check_m2ts, stat);
    register_signature(215, "HDPR", 4, header_check_m2ts, stat);
    register_signature(215, "SDVS", 4, header_check_m2ts, stat);
    register_signature(395, "TSHV", 4, header_check_ts, stat);
}

const format_desc_t format_m2ts = {
    "m2ts",
    "Blu-ray MPEG-2",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_m2ts};
