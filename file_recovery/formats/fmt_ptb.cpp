// Power Tab guitar scores: "ptab" and a version from 1 to 4. Nothing gives the score's
// length, so it grows to the next file found or to 10 MiB.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/audio.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

static const uint8_t ptb_magic[] = {'p', 't', 'a', 'b'};

int header_check_ptb(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint16_t version = 0;
    if (!read_u16(buffer, buffer_size, 4, &version) || version < 1 || version > 4)
        return 0;
    carved_file_reset(new_file);
    new_file->extension = "ptb";
    return 1;
}

void register_signatures_ptb(format_stat_t *stat)
{
    register_signature(0, ptb_magic, sizeof(ptb_magic), header_check_ptb, stat);
}

const format_desc_t format_ptb = {"ptb", "PowerTab", 0, 10485760, 1, 1, register_signatures_ptb};
