// Absolute Database files, known by their signature.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/databases.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

// Spelled with the digit 0, as in the format's name, and matched byte for byte.
static const uint8_t atd_magic[] = {'A', 'B', 'S', '0', 'L', 'U', 'T', 'E', 'D', 'A', 'T', 'A', 'B', 'A', 'S', 'E'};

int header_check_atd(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    // The 16 bytes at offset 0 are compared again against the buffer the check was given.
    if (!bytes_at(buffer, buffer_size, 0, atd_magic, 16))
        return 0;
    // No length is known, so the file runs until another file's header is found.
    return format_accept(new_file, "atd");
}

void register_signatures_atd(format_stat_t *stat)
{
    register_signature(0, atd_magic, sizeof(atd_magic), header_check_atd, stat);
}

const format_desc_t format_atd = {"atd", "Agelong Tree Database/Abs0luteDatabase",
                                  0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_atd};
