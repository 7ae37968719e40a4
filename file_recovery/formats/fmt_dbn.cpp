// GPS data logger files, known by their head; they run to the next file found.
#include "file_recovery/formats/science.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

#include <cstring>

static const char dbn_magic[] = "File created on ";

int header_check_dbn(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    // "[HEADER]" starts somewhere in the first 505 bytes.
    const uint32_t span = buffer_size < 504 + 8 ? buffer_size : 504 + 8;
    if (memmem(buffer, span, "[HEADER]", 8) == nullptr)
        return 0;
    return format_accept(new_file, "dbn");
}

void register_signatures_dbn(format_stat_t *stat)
{
    register_signature(0, dbn_magic, 16, header_check_dbn, stat);
}

const format_desc_t format_dbn = {
    "dbn",
    "DriftBox",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_dbn};
