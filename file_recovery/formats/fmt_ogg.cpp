// Ogg streams (Vorbis, Opus, Theora, ...): pages that each give their own length. A
// page without the beginning-of-stream flag continues the Ogg file in progress; the
// block check walks the pages to the stream's end.
#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/audio.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

#include <cstring>

// Capture pattern and stream structure version 0.
static const uint8_t ogg_magic[] = {'O', 'g', 'g', 'S', 0x00};
// A page header with the longest segment table.
#define OGG_PAGE_HEADER_MAX 282u
#define OGG_BOS 0x02
static const uint8_t ogg_theora[] = {0x80, 't', 'h', 'e', 'o', 'r', 'a'};

int header_check_ogg(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *in_progress,
                     carved_file_t *new_file)
{
    if (!in_bounds(buffer_size, 0, 27))
        return 0;
    if ((buffer[5] & OGG_BOS) == 0 && in_progress->stat != nullptr && in_progress->stat->descriptor == &format_ogg &&
        (in_progress->blocksize < OGG_PAGE_HEADER_MAX || in_progress->expected_size == in_progress->size))
        return 0;
    const uint32_t blocksize = new_file->blocksize;
    const char *extension = "ogg";
    // A Theora identification header in the first page, or in the second one after a
    // Skeleton header page (92 bytes).
    if (bytes_at(buffer, buffer_size, 28, ogg_theora, sizeof(ogg_theora)))
        extension = "ogm";
    else if (bytes_at(buffer, buffer_size, 120, ogg_theora, sizeof(ogg_theora)))
        extension = "ogv";
    carved_file_reset(new_file);
    new_file->extension = extension;
    if (blocksize > OGG_PAGE_HEADER_MAX) {
        new_file->block_check = block_check_ogg;
        new_file->final_check = final_check_expected_size;
    }
    return 1;
}

// A page's length: its header, segment table and segments.
static int ogg_page(const uint8_t *p, uint64_t *cursor, carved_file_t *)
{
    if (memcmp(p, ogg_magic, sizeof(ogg_magic)) != 0)
        return DC_STOP;
    const uint32_t segments = p[26];
    uint64_t length = 27 + segments;
    for (uint32_t s = 0; s < segments; s++)
        length += p[27 + s];
    *cursor += length;
    return DC_CONTINUE;
}

int block_check_ogg(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return cursor_walk(buffer, buffer_size, file, OGG_PAGE_HEADER_MAX + 1, ogg_page);
}

void register_signatures_ogg(format_stat_t *stat)
{
    register_signature(0, ogg_magic, sizeof(ogg_magic), header_check_ogg, stat);
}

const format_desc_t format_ogg = {"ogg", "OGG audio", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_ogg};
