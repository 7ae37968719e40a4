// Netpbm pictures with a comment line after the magic (as GIMP writes them): PBM, PGM
// and PPM, plain and raw. They run to the next file found.
#include "file_recovery/formats/pictures.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

// The magic and the start of a comment line.
static const char pnm_magic[6][6] = {"P1\n# ", "P2\n# ", "P3\n# ", "P4\n# ", "P5\n# ", "P6\n# "};

int header_check_pnm(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    if (!in_bounds(buffer_size, 0, 8) || !format_printable(buffer[5]) || !format_printable(buffer[6]) ||
        !format_printable(buffer[7]))
        return 0;
    // P1 and P4 bitmaps, P2 and P5 grey maps, P3 and P6 pixel maps.
    static const char *const extensions[] = {"pbm", "pgm", "ppm"};
    const int kind = buffer[1] - '1';
    if (kind < 0 || kind > 5)
        return 0;
    return format_accept(new_file, extensions[kind % 3]);
}

void register_signatures_pnm(format_stat_t *stat)
{
    for (const char *magic : pnm_magic)
        register_signature(0, magic, 5, header_check_pnm, stat);
}

const format_desc_t format_pnm = {
    "pnm",
    "Netpbm (PBM/PGM/PPM)",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_pnm};
