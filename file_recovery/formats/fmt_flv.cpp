// Flash video: a header, then tags each preceded by the size of the tag before it;
// followed tag by tag, and dropped when that chain of sizes breaks.
#include "file_recovery/formats/video.h"

#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

#include <cmath>
#include <cstring>

#define FLV_TAG_HEAD 15u
#define FLV_SCRIPT_TAG 18u

static const uint8_t flv_header[] = {'F', 'L', 'V', 0x01};

// Kept in the file's record: the data size of the tag before the cursor, and the file
// size the stream's metadata announces (0: none). The header check starts both, and
// every copy of the record (a fragment trial) carries its own, so no other file's or
// trial's last tag leaks into this one's.
struct flv_state_t {
    uint32_t previous_data_size;
    uint64_t announced_size;
};

// The whole number of bytes a metadata value gives, or 0 when it is none.
static uint64_t flv_size_value(uint64_t bits)
{
    double value = 0;
    memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value) || value < FLV_TAG_HEAD || value > 9007199254740992.0 || value != std::floor(value))
        return 0;
    return static_cast<uint64_t>(value);
}

// The "filesize" of the metadata tag that opens the stream ("onMetaData", an AMF0 array
// of named values; writers that can seek back fill it in), or 0 when it gives none. The
// walk reads only numbers, booleans and short strings, which is all that precede it in
// the files writers make; any other value ends it.
static uint64_t flv_announced_size(const uint8_t *buffer, uint64_t buffer_size, uint64_t header_size)
{
    static const uint8_t on_metadata[] = {2, 0, 10, 'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't', 'a'};
    const uint64_t tag = header_size + 4;
    uint32_t head = 0;
    if (!read_be32(buffer, buffer_size, tag, &head) || head >> 24 != FLV_SCRIPT_TAG)
        return 0;
    uint64_t at = tag + 11;
    const uint64_t end = at + (head & 0xFFFFFFu);
    const uint64_t size = end < buffer_size ? end : buffer_size;
    uint8_t kind = 0;
    if (!bytes_at(buffer, size, at, on_metadata, sizeof on_metadata) ||
        !read_u8(buffer, size, at + sizeof on_metadata, &kind))
        return 0;
    // An ECMA array's count is not needed: its end marker has a name of length 0.
    if (kind == 8)
        at += sizeof on_metadata + 5;
    else if (kind == 3)
        at += sizeof on_metadata + 1;
    else
        return 0;
    for (;;) {
        uint16_t length = 0;
        uint8_t type = 0;
        if (!read_be16(buffer, size, at, &length) || length == 0 || !read_u8(buffer, size, at + 2 + length, &type))
            return 0;
        const uint64_t value = at + 2 + length + 1;
        if (type == 0) {
            uint64_t bits = 0;
            if (!read_be64(buffer, size, value, &bits))
                return 0;
            if (length == 8 && memcmp(buffer + at + 2, "filesize", 8) == 0)
                return flv_size_value(bits);
            at = value + 8;
        } else if (type == 1) {
            at = value + 1;
        } else if (type == 2) {
            uint16_t text = 0;
            if (!read_be16(buffer, size, value, &text))
                return 0;
            at = value + 2 + text;
        } else {
            return 0;
        }
    }
}

int header_check_flv(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint32_t header_size = 0;
    if (!read_be32(buffer, buffer_size, 5, &header_size) || (buffer[4] & ~0x05u) != 0 || header_size <= 8)
        return 0;
    const uint32_t blocksize = new_file->blocksize;
    format_accept(new_file, "flv");
    if (blocksize >= FLV_TAG_HEAD) {
        new_file->expected_size = header_size;
        new_file->block_check = block_check_flv;
        new_file->final_check = final_check_flv;
        carved_file_state<flv_state_t>(new_file)->announced_size =
            flv_announced_size(buffer, buffer_size, header_size);
    }
    return 1;
}

int block_check_flv(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    const block_window_t w = block_window(buffer, buffer_size, file);
    uint64_t &cursor = file->expected_size;
    uint32_t &previous_data_size = carved_file_state<flv_state_t>(file)->previous_data_size;
    // A cleared cursor: the fragment search replays the file from its first block, so
    // the walk starts again at the header (no accepted file has its first tag at 0).
    if (cursor == 0) {
        if (!w.holds(0, 9))
            return DC_CONTINUE;
        const uint32_t header_size = load_be32(w.at(5));
        if (header_size <= 8)
            return DC_STOP;
        cursor = header_size;
        previous_data_size = 0;
    }
    while (w.holds(cursor, FLV_TAG_HEAD + 1)) {
        const uint8_t *tag = w.at(cursor);
        const uint32_t previous = load_be32(tag);
        if (!(previous == 0 && cursor < w.half) && uint64_t{previous} != uint64_t{previous_data_size} + 11)
            return DC_ERROR;
        const uint8_t type = tag[4];
        const uint32_t data_size = uint32_t{tag[5]} << 16 | uint32_t{tag[6]} << 8 | tag[7];
        previous_data_size = data_size;
        if (type > 63 || data_size == 0 || tag[12] != 0 || tag[13] != 0 || tag[14] != 0) {
            cursor += 4;
            return DC_STOP;
        }
        cursor += uint64_t{data_size} + FLV_TAG_HEAD;
    }
    return DC_CONTINUE;
}

// The walk ends where the bytes after a tag can't be a tag: the file's own end, or
// foreign bytes after a tag that ended a piece of it. A file the fragment search put
// together by trial is kept only when its walk ended at the size its metadata announces
// (a clean stop is no proof of the end); any other file as its expected size says.
void final_check_flv(carved_file_t *file)
{
    if ((file->flags & CARVED_FILE_FLAG_TRIAL) != 0) {
        const uint64_t announced = carved_file_state<flv_state_t>(file)->announced_size;
        if (announced == 0 || file->expected_size != announced) {
            // The file goes wrong where its walk ended short of (or ran past) its end.
            file->offset_error = announced != 0 && announced < file->expected_size ? announced : file->expected_size;
            file->size = 0;
            return;
        }
    }
    final_check_expected_size(file);
}

void register_signatures_flv(format_stat_t *stat)
{
    register_signature(0, flv_header, sizeof(flv_header), header_check_flv, stat);
}

const format_desc_t format_flv = {"flv", "Macromedia", 0, 209715200, 1, 1, register_signatures_flv};
