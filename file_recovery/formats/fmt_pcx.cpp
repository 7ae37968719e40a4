// PCX pictures: a one-byte signature, so the header's fields are checked closely. The
// header gives the picture's decoded length (bytes per line × planes × lines); the run
// walk decodes that many bytes and ends the file there, after the 256-colour palette
// that follows an 8-bit one-plane picture.
#include "file_recovery/formats/pictures.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/block_window.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

#include <algorithm>

static const uint8_t pcx_magic[] = {0x0A};

namespace {
struct pcx_state_t {
    uint64_t remaining; // decoded bytes still to come
    uint8_t palette;    // a palette may follow the picture
};
} // namespace

static const uint64_t PCX_HEADER_SIZE = 128;
// Its mark byte (12), then 256 RGB triples.
static const uint64_t PCX_PALETTE_SIZE = 1 + 768;

// One step of the run walk: a run (a byte of the two top bits set: a count, then the
// value) or a literal byte, until the decoded length is reached; then the palette's
// mark, where one may follow, and the end.
static int pcx_step(const uint8_t *record, uint64_t *cursor, carved_file_t *file)
{
    pcx_state_t *s = carved_file_state<pcx_state_t>(file);
    if (s->remaining == 0) {
        if (s->palette != 0 && record[0] == 12)
            *cursor += PCX_PALETTE_SIZE;
        return DC_STOP;
    }
    if ((record[0] & 0xC0) != 0xC0) {
        s->remaining--;
        *cursor += 1;
        return DC_CONTINUE;
    }
    // A run past the picture's end (some writers run on over the last line) ends it.
    s->remaining -= std::min<uint64_t>(record[0] & 0x3F, s->remaining);
    *cursor += 2;
    return DC_CONTINUE;
}

int block_check_pcx(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    const int r = cursor_walk(buffer, buffer_size, file, 2, pcx_step);
    return r == DC_STOP ? walk_found_end_ahead(buffer, buffer_size, file, file->expected_size) : r;
}

int header_check_pcx(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    if (!in_bounds(buffer_size, 0, 128))
        return 0;
    const uint8_t version = buffer[1], encoding = buffer[2], bits = buffer[3];
    if (version > 5 || version == 1 || encoding > 1 || (bits != 1 && bits != 4 && bits != 8 && bits != 24))
        return 0;
    // Window: left, top, right, bottom.
    if (load_u16(buffer + 4) > load_u16(buffer + 8) || load_u16(buffer + 6) > load_u16(buffer + 10))
        return 0;
    // The reserved byte at 64 and the plane count after it; the end of the filler. The
    // palette before them and the screen size at 70-73 are the writer's to fill (Pillow
    // sets both).
    const uint16_t planes_word = load_u16(buffer + 64);
    if (planes_word == 0 || (planes_word & 1) != 0 || buffer[126] != 0 || buffer[127] != 0)
        return 0;
    // One to four planes, each line of a plane (bytes per line at 66) long enough for
    // the window's width: what any picture has, and what the fields above no longer
    // vouch for.
    const uint8_t plane_count = buffer[65];
    const uint64_t width = uint64_t{load_u16(buffer + 8)} - load_u16(buffer + 4) + 1;
    if (plane_count == 0 || plane_count > 4 || uint64_t{load_u16(buffer + 66)} * 8 < width * bits)
        return 0;
    const uint64_t lines = uint64_t{load_u16(buffer + 10)} - load_u16(buffer + 6) + 1;
    const uint64_t decoded = uint64_t{load_u16(buffer + 66)} * plane_count * lines;
    const bool palette = buffer[1] == 5 && bits == 8 && plane_count == 1;
    format_accept(new_file, "pcx");
    // Uncompressed pictures (rare) run to the next file found.
    if (encoding == 0)
        return 1;
    new_file->expected_size = PCX_HEADER_SIZE;
    new_file->block_check = block_check_pcx;
    new_file->final_check = final_check_expected_size;
    *carved_file_state<pcx_state_t>(new_file) = pcx_state_t{decoded, palette};
    return 1;
}

void register_signatures_pcx(format_stat_t *stat)
{
    register_signature(0, pcx_magic, sizeof(pcx_magic), header_check_pcx, stat);
}

const format_desc_t format_pcx = {
    "pcx",
    "PCX bitmap image",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_pcx};
