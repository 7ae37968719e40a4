// CAD drawings of the releases whose version string is known; they run to the next file found.
#include "file_recovery/formats/cad.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

// The version string and five zero bytes.
static const char dwg_magic[][12] = {"AC1012\0\0\0\0\0", "AC1013\0\0\0\0\0", "AC1014\0\0\0\0\0", "AC1015\0\0\0\0\0",
                                     "AC1018\0\0\0\0\0", "AC1021\0\0\0\0\0", "AC1023\0\0\0\0\0", "AC1024\0\0\0\0\0"};

int header_check_dwg(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    return format_accept(new_file, "dwg");
}

void register_signatures_dwg(format_stat_t *stat)
{
    for (const char *magic : dwg_magic)
        register_signature(0, magic, 11, header_check_dwg, stat);
}

const format_desc_t format_dwg = {"dwg", "AutoCAD", 0, 20971520, 1, 1, register_signatures_dwg};
