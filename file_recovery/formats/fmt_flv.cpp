// Flash video: a header, then tags each preceded by the size of the tag before it;
// followed tag by tag, and dropped when that chain of sizes breaks.
#include "file_recovery/formats/video.h"

#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

#define FLV_TAG_HEAD 15u

static const uint8_t flv_header[] = {'F', 'L', 'V', 0x01};

// Kept in the file's record: the data size of the tag before the cursor. The header
// check starts it at 0, and every copy of the record (a fragment trial) carries its own,
// so no other file's or trial's last tag leaks into this one's.
struct flv_state_t {
    uint32_t previous_data_size;
};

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
        new_file->final_check = final_check_expected_size;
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

void register_signatures_flv(format_stat_t *stat)
{
    register_signature(0, flv_header, sizeof(flv_header), header_check_flv, stat);
}

const format_desc_t format_flv = {"flv", "Macromedia", 0, 209715200, 1, 1, register_signatures_flv};
