// Impulse Tracker modules: "IMPM" and a header whose reserved word is 0. Nothing in
// the header gives the module's length, so it grows to the next file found.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/audio.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

static const uint8_t it_magic[] = {'I', 'M', 'P', 'M'};

int header_check_it(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                    carved_file_t *new_file)
{
    uint32_t reserved = 1;
    if (!read_u32(buffer, buffer_size, 58, &reserved) || reserved != 0)
        return 0;
    carved_file_reset(new_file);
    new_file->extension = "it";
    return 1;
}

void register_signatures_it(format_stat_t *stat)
{
    register_signature(0, it_magic, sizeof(it_magic), header_check_it, stat);
}

const format_desc_t format_it = {"it", "Impulse Tracker", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_it};
