// Sonar data of a multibeam echo sounder, known by their head; they run to the next
// file found.
#include "file_recovery/formats/science.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

// The whole 25-byte head, zero bytes included, is both the signature the index matches and what
// header_check_pds compares again, so every one of its bytes must be equal.
static const uint8_t pds_magic[] = {0x0C, 0x00, 0x08, 0x00, 0, 0, 0, 0, 0,   0,   0,   0,   0,
                                    0x02, 0x00, 0x00, 0x04, '[', 'H', 'E', 'A', 'D', 'E', 'R', ']'};

int header_check_pds(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    // On a mismatch, 0 says no file starts here.
    if (!bytes_at(buffer, buffer_size, 0, pds_magic, sizeof(pds_magic)))
        return 0;
    // No length is read from the head, so no size is passed.
    return format_accept(new_file, "pds");
}

void register_signatures_pds(format_stat_t *stat)
{
    // Registered at offset 0 with the check that repeats the same comparison.
    register_signature(0, pds_magic, sizeof(pds_magic), header_check_pds, stat);
}

const format_desc_t format_pds = {
    "pds",
    "Reson - Sonar Data",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_pds};
