// Panasonic/Leica raw pictures: TIFF-structured with their own magic.
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/tiff.h"
#include "file_recovery/carve/signature_index.h"

static const uint8_t rw2_magic[] = {0x49, 0x49, 0x55, 0x00};

int header_check_rw2(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    return tiff_le_header_accept(new_file, "rw2", buffer, buffer_size);
}

void register_signatures_rw2(format_stat_t *stat)
{
    register_signature(0, rw2_magic, sizeof(rw2_magic), header_check_rw2, stat);
}

// While an rw2 file is no larger than its 2048-byte guard, no new header is searched.
const format_desc_t format_rw2 = {"rw2", "Panasonic/Leica RAW", 2048, FORMAT_MAX_SIZE_DEFAULT, 1, 1,
                                  register_signatures_rw2};
