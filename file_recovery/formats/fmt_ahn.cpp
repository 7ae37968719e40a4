// Ahnenblatt genealogy files: "dbf" and a zero byte, then "AHNENBLATT" at 8.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/databases.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

// The index matches the ten-letter name at offset 8. The check then confirms both that name and
// the four bytes at offset 0 before accepting a file that runs to the next header found.
static const uint8_t ahn_magic[] = {'A', 'H', 'N', 'E', 'N', 'B', 'L', 'A', 'T', 'T'};

int header_check_ahn(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    // The four-byte compare takes the literal's closing zero as its fourth byte. The second
    // compare repeats the index's match, so a buffer too short for either is refused.
    if (!bytes_at(buffer, buffer_size, 0, "dbf", 4) || !bytes_at(buffer, buffer_size, 8, ahn_magic, sizeof(ahn_magic)))
        return 0;
    return format_accept(new_file, "ahn");
}

void register_signatures_ahn(format_stat_t *stat)
{
    register_signature(8, ahn_magic, sizeof(ahn_magic), header_check_ahn, stat);
}

const format_desc_t format_ahn = {"ahn", "Ahnenblatt", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_ahn};
