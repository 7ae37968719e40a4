// Diagram documents of three kinds, told apart by their first byte; they run to the
// next file found.
#include "file_recovery/formats/cad.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const char cdt_magic[] = "CONCEPT";

int header_check_cdt(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    if (!bytes_at(buffer, buffer_size, 12, cdt_magic, 7))
        return 0;
    return format_accept(new_file, buffer[0] == 0xEE ? "cdl" : buffer[0] == 0xEF ? "cdd" : "cdt");
}

void register_signatures_cdt(format_stat_t *stat)
{
    register_signature(12, cdt_magic, 7, header_check_cdt, stat);
}

const format_desc_t format_cdt = {
    "cdt",
    "cdl/cdt/cdd Concept Draw",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_cdt};
