// Streams of 192-byte packets (a 4-byte time stamp and a 188-byte transport packet),
// as disc and camcorder recordings hold them: named by the registration their own
// tables give, followed packet by packet through the sync byte, so a stream ends at
// the start of its first broken packet.
#include "file_recovery/formats/video.h"

#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

#include <cstring>

#define M2TS_PACKET 192u
#define TS_PACKET 188u
#define TS_SYNC 0x47
// Packets searched for the stream's tables: they come first.
#define M2TS_TABLE_PACKETS 16u

// The section a transport packet starts, when the packet belongs to pid: the whole
// section must lie in the packet.
static bool ts_section_start(const uint8_t *packet, uint32_t pid, const uint8_t **section, uint32_t *length)
{
    const uint32_t packet_pid = (packet[1] & 0x1Fu) << 8 | packet[2];
    if (packet[0] != TS_SYNC || (packet[1] & 0x40) == 0 || packet_pid != pid)
        return false;
    const uint8_t control = (packet[3] >> 4) & 3;
    if ((control & 1) == 0)
        return false;
    uint32_t at = 4;
    if ((control & 2) != 0)
        at += 1u + packet[4];
    if (at >= TS_PACKET)
        return false;
    at += 1u + packet[at]; // the pointer field
    if (at + 3 > TS_PACKET)
        return false;
    const uint32_t n = 3 + ((packet[at + 1] & 0x0Fu) << 8 | packet[at + 2]);
    if (n > TS_PACKET - at)
        return false;
    *section = packet + at;
    *length = n;
    return true;
}

// The first section of pid with the table id among the first packets of a 192-byte
// packet stream.
static bool m2ts_find_section(const uint8_t *buffer, uint32_t buffer_size, uint32_t pid, uint8_t table_id,
                              const uint8_t **section, uint32_t *length)
{
    for (uint64_t at = 4, k = 0; k < M2TS_TABLE_PACKETS && in_bounds(buffer_size, at, TS_PACKET);
         k++, at += M2TS_PACKET)
        if (ts_section_start(buffer + at, pid, section, length) && (*section)[0] == table_id)
            return true;
    return false;
}

// The format identifier of a registration descriptor among the descriptors at d.
static const uint8_t *ts_registration(const uint8_t *d, uint32_t length)
{
    for (uint32_t at = 0; at + 2 <= length; at += 2u + d[at + 1]) {
        if (d[at] == 5 && d[at + 1] >= 4 && at + 6 <= length)
            return d + at + 2;
    }
    return nullptr;
}

// The registration a 192-byte packet stream's tables give: the program association
// table names the first program's map, whose program or stream descriptors carry it.
// Null when the tables don't say.
static const uint8_t *m2ts_registration(const uint8_t *buffer, uint32_t buffer_size)
{
    const uint8_t *pat = nullptr, *pmt = nullptr;
    uint32_t pat_length = 0, pmt_length = 0;
    if (!m2ts_find_section(buffer, buffer_size, 0, 0x00, &pat, &pat_length) || pat_length < 12)
        return nullptr;
    uint32_t map_pid = 0;
    for (uint32_t at = 8; at + 4 <= pat_length - 4 && map_pid == 0; at += 4)
        if (load_be16(pat + at) != 0) // program 0 names the network table
            map_pid = load_be16(pat + at + 2) & 0x1FFFu;
    if (map_pid == 0 || !m2ts_find_section(buffer, buffer_size, map_pid, 0x02, &pmt, &pmt_length) ||
        pmt_length < 16)
        return nullptr;
    const uint32_t end = pmt_length - 4; // the CRC
    const uint32_t info = load_be16(pmt + 10) & 0x0FFFu;
    if (12 + info > end)
        return nullptr;
    if (const uint8_t *r = ts_registration(pmt + 12, info))
        return r;
    for (uint32_t at = 12 + info; at + 5 <= end;) {
        const uint32_t es_info = load_be16(pmt + at + 3) & 0x0FFFu;
        if (at + 5 + es_info > end)
            return nullptr;
        if (const uint8_t *r = ts_registration(pmt + at + 5, es_info))
            return r;
        at += 5 + es_info;
    }
    return nullptr;
}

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
    // The kind is the registration the stream's own tables give, wherever its packets
    // put them.
    const char *extension = "ts";
    if (const uint8_t *r = m2ts_registration(buffer, buffer_size)) {
        if (memcmp(r, "HDMV", 4) == 0 || memcmp(r, "HDPR", 4) == 0)
            extension = "m2ts";
        else if (memcmp(r, "SDVS", 4) == 0)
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
    // The registration stands first in the program map: in the second packet where the
    // association table comes first (discs, camcorders), in the third where a service
    // table comes before it (what ffmpeg writes).
    for (uint32_t at : {215u, 215u + M2TS_PACKET}) {
        register_signature(at, "HDMV", 4, header_check_m2ts, stat);
        register_signature(at, "HDPR", 4, header_check_m2ts, stat);
        register_signature(at, "SDVS", 4, header_check_m2ts, stat);
    }
    register_signature(395, "TSHV", 4, header_check_ts, stat);
}

const format_desc_t format_m2ts = {
    "m2ts",
    "Blu-ray MPEG-2",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_m2ts};
