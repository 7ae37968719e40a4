// Documents of a citation-style helper, recognised by their document type name.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

// The 16 characters of the type name; the string's terminating null is not part of the match.
static const char apa_magic[] = "com.apa.Document";

static int header_check_apa(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                            carved_file_t *new_file)
{
    // The signature index matched these 16 bytes at offset 8; they are compared again here against
    // the buffer the check was given before anything is accepted.
    if (!bytes_at(buffer, buffer_size, 8, apa_magic, 16))
        return 0;
    carved_file_reset(new_file);
    // Nothing else is set, so the carved file gets no expected length and no block check.
    new_file->extension = "apa";
    return 1;
}

void register_signatures_apa(format_stat_t *stat)
{
    // Offset 8 must agree with where the header check looks.
    register_signature(8, apa_magic, 16, header_check_apa, stat);
}

const format_desc_t format_apa = {
    "apa",
    "APA Style Helper",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_apa};
