// PostScript and Encapsulated PostScript documents. Both are followed to their
// "%%EOF" comment line; a document may embed others (EPS figures between
// "%%BeginDocument" and "%%EndDocument"), whose own "%%EOF" does not end it.
#include "file_recovery/formats/txt.h"

#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

#include <cstring>

static const char ps_magic[] = "%!PS-Adobe-";

// How deep the walk is inside embedded documents; kept in the record's flags.
#define PS_DEPTH_MAX 0xFFFFu

int block_check_ps(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    static const struct {
        const char *text;
        uint32_t length;
        int depth_change; // 0: the end of a document
    } markers[] = {
        {"%%BeginDocument", 15, 1},
        {"%%EndDocument", 13, -1},
        {"%%EOF", 5, 0},
    };
    const uint32_t blocksize = buffer_size / 2;
    const uint64_t first = txt_marker_first(blocksize, file->size, 15);
    // Markers in file order: each is handled in the one window where two bytes follow it.
    for (uint64_t k = first; k + 7 <= buffer_size;) {
        const uint8_t *p = static_cast<const uint8_t *>(memchr(buffer + k, '%', buffer_size - 7 - k + 1));
        if (p == nullptr)
            break;
        k = static_cast<uint64_t>(p - buffer);
        // Document structuring comments begin a line; "(%%EOF)" in a procedure is code.
        if (k == 0 || (buffer[k - 1] != '\n' && buffer[k - 1] != '\r')) {
            k++;
            continue;
        }
        for (const auto &m : markers) {
            if (!txt_marker_handled(blocksize, file->size, k, m.length) || memcmp(p, m.text, m.length) != 0)
                continue;
            if (m.depth_change > 0 && file->flags < PS_DEPTH_MAX) {
                file->flags++;
            } else if (m.depth_change < 0 && file->flags > 0) {
                file->flags--;
            } else if (m.depth_change == 0 && file->flags == 0) {
                const uint64_t end = k + m.length;
                file->expected_size = file->size - blocksize + end + txt_line_end_length(buffer, buffer_size, end);
                return DC_STOP;
            }
            break;
        }
        k++;
    }
    file->expected_size = file->size + blocksize;
    return DC_CONTINUE;
}

int header_check_ps(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *in_progress,
                    carved_file_t *new_file)
{
    if (!bytes_at(buffer, buffer_size, 0, ps_magic, 11))
        return 0;
    // A figure embedded in the document in progress is part of it.
    if (in_progress->stat != nullptr && in_progress->stat->descriptor == &format_ps && in_progress->flags > 0)
        return 0;
    // "EPSF-" on the first line, starting at offset 19 at the latest.
    bool eps = false;
    for (uint32_t k = 11; k <= 19 && in_bounds(buffer_size, k, 5) && buffer[k] != '\n' && !eps; k++)
        eps = memcmp(buffer + k, "EPSF-", 5) == 0;
    carved_file_reset(new_file);
    new_file->extension = eps ? "eps" : "ps";
    new_file->block_check = block_check_ps;
    new_file->final_check = final_check_expected_size;
    return 1;
}

void register_signatures_ps(format_stat_t *stat)
{
    register_signature(0, ps_magic, 11, header_check_ps, stat);
}

const format_desc_t format_ps = {
    "ps",
    "PostScript or Encapsulated PostScript document",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_ps};
