// Broadcast metadata files of professional disc cameras, known by their schema name;
// they run to the next header.
#include "file_recovery/formats/video.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

// Four bytes, then the schema name, all 32 matched at offset 0.
static const uint8_t bim_header[] = {0x00, 0x1F, 0x01, 0x34, 'u', 'r', 'n', ':', 's', 'c', 'h',
                                     'e',  'm',  'a',  's',  '-', 'p', 'r', 'o', 'f', 'e', 's',
                                     's',  'i',  'o',  'n',  'a', 'l', 'D', 'i', 's', 'c'};

// Accepts on the signature alone, without reading the buffer. No size, time or block check is set.
int header_check_bim(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    return format_accept(new_file, "bim");
}

void register_signatures_bim(format_stat_t *stat)
{
    // All 32 bytes of the head are registered at offset 0.
    register_signature(0, bim_header, sizeof(bim_header), header_check_bim, stat);
}

const format_desc_t format_bim = {
    "bim",
    "Broadcast Interface Module",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_bim};
