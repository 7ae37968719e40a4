// Photoshop duotone options: version 1 and the first ink named "Black"; they run to
// the next file found.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t ado_black[] = {0x05, 'B', 'l', 'a', 'c', 'k', 0x00, 0x00};

static int header_check_ado(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                            carved_file_t *new_file)
{
    if (!bytes_at(buffer, buffer_size, 0, "\x00\x01", 2))
        return 0;
    return format_accept(new_file, "ado");
}

void register_signatures_ado(format_stat_t *stat)
{
    register_signature(44, ado_black, sizeof(ado_black), header_check_ado, stat);
}

const format_desc_t format_ado = {
    "ado",
    "Adobe Duotone Options",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_ado};
