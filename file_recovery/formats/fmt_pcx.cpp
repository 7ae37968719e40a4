// PCX pictures: a one-byte signature, so the header's fields are checked closely; they
// run to the next file found.
#include "file_recovery/formats/pictures.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t pcx_magic[] = {0x0A};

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
    return format_accept(new_file, "pcx");
}

void register_signatures_pcx(format_stat_t *stat)
{
    register_signature(0, pcx_magic, sizeof(pcx_magic), header_check_pcx, stat);
}

const format_desc_t format_pcx = {
    "pcx",
    "PCX bitmap image",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_pcx};
