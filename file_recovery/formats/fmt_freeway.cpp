// Web layout documents, known by their head; they run to the next file found.
#include "file_recovery/formats/cad.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

// The signature is sixteen bytes: the 0x13 byte and the fifteen characters after it. The literal's
// closing NUL is never compared.
static const char freeway_magic[] = "\x13""Freeway 5 Pro 5";

int header_check_freeway(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                         carved_file_t *new_file)
{
    // The index already matched these bytes at offset 16. Here they are compared again, at that
    // offset from the start of the buffer.
    if (!bytes_at(buffer, buffer_size, 16, freeway_magic, 16))
        return 0;
    // No size or end check is set, so the document runs on until something else claims the
    // following blocks.
    return format_accept(new_file, "freeway");
}

void register_signatures_freeway(format_stat_t *stat)
{
    register_signature(16, freeway_magic, 16, header_check_freeway, stat);
}

const format_desc_t format_freeway = {
    "freeway",
    "Freeway 5 Pro",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_freeway};
