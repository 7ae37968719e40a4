// Photoshop layer styles, known by their head; they run to the next file found.
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/carve/signature_index.h"

static const uint8_t asl_magic[] = {0x00, 0x02, '8', 'B', 'S', 'L', 0x00, 0x03, 0x00};

static int header_check_asl(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    return format_accept(new_file, "asl");
}

void register_signatures_asl(format_stat_t *stat)
{
    register_signature(0, asl_magic, sizeof(asl_magic), header_check_asl, stat);
}

const format_desc_t format_asl = {
    "asl",
    "Adobe Layer Style",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_asl};
