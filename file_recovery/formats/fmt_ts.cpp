// Streams of 188-byte transport packets, followed through the sync byte. The one-byte
// signatures come only with this row (off by default: the byte is common); with it the
// 192-byte streams are also found by their first sync byte.
#include "file_recovery/formats/video.h"

#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

#define TS_PACKET 188u
#define TS_SYNC 0x47

int header_check_ts(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *in_progress,
                     carved_file_t *new_file)
{
    // The stream in progress goes on right here.
    if (in_progress->stat != nullptr && in_progress->block_check == block_check_ts &&
        in_progress->expected_size == in_progress->size)
        return 0;
    for (uint64_t at = 0; at < buffer_size; at += TS_PACKET)
        if (buffer[at] != TS_SYNC)
            return 0;
    format_accept(new_file, bytes_at(buffer, buffer_size, 395, "TSHV", 4) ? "m2t" : "ts");
    new_file->min_size = TS_PACKET;
    new_file->expected_size = 0;
    new_file->block_check = block_check_ts;
    new_file->final_check = final_check_truncate_expected;
    new_file->rename = rename_ts;
    return 1;
}

static int ts_step(const uint8_t *packet, uint64_t *cursor, carved_file_t *)
{
    if (packet[0] != TS_SYNC || !cursor_advance(cursor, TS_PACKET))
        return DC_STOP;
    return DC_CONTINUE;
}

int block_check_ts(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return cursor_walk(buffer, buffer_size, file, 1, ts_step);
}

void rename_ts(const char *path)
{
    ts_rename_pid(path, TS_PACKET, 0);
}

static const uint8_t ts_sync[] = {TS_SYNC};

void register_signatures_ts(format_stat_t *stat)
{
    register_signature(0, ts_sync, sizeof(ts_sync), header_check_ts, stat);
    register_signature(4, ts_sync, sizeof(ts_sync), header_check_m2ts, stat);
}

const format_desc_t format_ts = {
    "ts",
    "MPEG transport stream (TS)",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 0, register_signatures_ts};
