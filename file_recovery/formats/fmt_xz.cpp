// xz streams. A stream ends with a 12-byte footer ("YZ" last) whose flags repeat the
// stream header's and whose CRC-32 covers them: the file ends after the last such
// footer, found as the blocks pass and again on the written file. "YZ" alone turns
// up in compressed data about once in 64 KiB, so it is never taken on its own. After a
// footer only stream padding and the next stream may follow: anything else ends the
// file there.
#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/archives.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/tables/table_gpt.h"

#include <cstring>

static const uint8_t xz_magic[] = {0xFD, '7', 'z', 'X', 'Z', 0x00, 0x00};
#define XZ_HEADER_SIZE 12u
#define XZ_FOOTER_SIZE 12u

bool xz_stream_footer_valid(const uint8_t *footer, const uint8_t *stream_flags)
{
    if (footer[10] != 'Y' || footer[11] != 'Z')
        return false;
    // Without the header's flags at hand, flags of the one form xz writes (a zero
    // byte, then a check type below 16).
    const bool flags_match = stream_flags != nullptr
                                 ? footer[8] == stream_flags[0] && footer[9] == stream_flags[1]
                                 : footer[8] == 0 && footer[9] < 16;
    return flags_match && gpt_crc32(footer + 4, 6) == load_u32(footer);
}

int header_check_xz(const uint8_t *, uint32_t buffer_size, uint32_t, const carved_file_t *,
                    carved_file_t *new_file)
{
    if (buffer_size < XZ_HEADER_SIZE)
        return 0;
    format_accept(new_file, "xz");
    new_file->block_check = block_check_xz;
    new_file->final_check = final_check_xz;
    return 1;
}

struct xz_state_t {
    uint64_t followed; // the end of the footer after which another stream began
};

// What follows the last footer seen (at the file's expected size): stream padding
// (zeros, four at a time) and another stream's header, or nothing of the file. Other
// bytes in view are the next file's: the stream ended at its footer.
static int xz_after_footer(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    xz_state_t *state = carved_file_state<xz_state_t>(file);
    const uint64_t end = file->expected_size;
    if (state->followed == end)
        return DC_CONTINUE; // the next stream's footer will tell
    const block_window_t w = block_window(buffer, buffer_size, file);
    const uint8_t *bytes = nullptr;
    uint64_t first = 0, length = 0;
    w.file_bytes(&bytes, &first, &length);
    // What lay before the window was padding: the window before judged it.
    uint64_t p = end > first ? end : first;
    while (p < w.end() && bytes[p - first] == 0)
        p++;
    if (p == w.end())
        return DC_CONTINUE; // zeros as far as the window shows
    const int head = (p - end) % 4 != 0 ? HEAD_NO : head_at(w, p, sizeof(xz_magic) - 1, [](uint64_t i, uint8_t b) {
        return b == xz_magic[i];
    });
    if (head == HEAD_YES)
        state->followed = end;
    return head == HEAD_NO ? DC_STOP : DC_CONTINUE;
}

int block_check_xz(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    const uint64_t B = buffer_size / 2;
    const uint64_t S = file->size;
    // Footers whose last byte lies in the new block (window index B on; file offset
    // i + S - B), the last one first; a footer that ends in the previous block was
    // judged by the last call. None starts inside the stream header.
    uint64_t high = buffer_size;
    while (high > B) {
        const void *hit = memrchr(buffer + B, 'Z', high - B);
        if (hit == nullptr)
            break;
        const uint64_t i = static_cast<uint64_t>(static_cast<const uint8_t *>(hit) - buffer);
        const uint64_t end = i + 1 + S - B;
        if (i + 1 >= XZ_FOOTER_SIZE && end >= XZ_HEADER_SIZE + XZ_FOOTER_SIZE &&
            xz_stream_footer_valid(buffer + i + 1 - XZ_FOOTER_SIZE, nullptr)) {
            file->expected_size = end;
            break;
        }
        high = i;
    }
    return file->expected_size != 0 ? xz_after_footer(buffer, buffer_size, file) : DC_CONTINUE;
}

void final_check_xz(carved_file_t *file)
{
    uint8_t header[XZ_HEADER_SIZE];
    if (file->size < XZ_HEADER_SIZE + XZ_FOOTER_SIZE || file_read_at(file->handle, 0, header, sizeof(header)) !=
                                                               static_cast<int64_t>(sizeof(header))) {
        file->size = 0;
        return;
    }
    static const uint8_t yz[] = {'Y', 'Z'};
    uint64_t end = file->size;
    for (;;) {
        const uint64_t at = file_search_backwards(file->handle, yz, end, sizeof(yz));
        if (at < XZ_HEADER_SIZE + XZ_FOOTER_SIZE - 2) {
            file->size = 0;
            return;
        }
        uint8_t footer[XZ_FOOTER_SIZE];
        if (file_read_at(file->handle, at + 2 - XZ_FOOTER_SIZE, footer, sizeof(footer)) ==
                static_cast<int64_t>(sizeof(footer)) &&
            xz_stream_footer_valid(footer, header + 6)) {
            file->size = at + 2;
            return;
        }
        end = at;
    }
}

void register_signatures_xz(format_stat_t *stat)
{
    register_signature(0, xz_magic, sizeof(xz_magic), header_check_xz, stat);
}

const format_desc_t format_xz = {"xz", "xz Archive", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_xz};
