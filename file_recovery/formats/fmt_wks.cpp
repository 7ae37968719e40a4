// Lotus 1-2-3 worksheets: the first record (beginning of file, with the version)
// tells the older kind from the newer.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/documents_mail.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

// These are the older kind's opening bytes, matched whole at offset 0 and registered as a
// signature of their own.
static const uint8_t wks_magic[] = {0x00, 0x00, 0x02, 0x00, 0x04, 0x04, 0x06, 0x00, 0x08, 0x00};
// These are the newer kind's opening bytes, eight in all.
static const uint8_t wk4_magic[] = {0x00, 0x00, 0x1A, 0x00, 0x02, 0x10, 0x04, 0x00};

// Both signatures lead here, so the buffer is matched against each table in turn. The first match
// picks the extension, and a buffer matching neither table is refused.
int header_check_wks(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    if (bytes_at(buffer, buffer_size, 0, wks_magic, sizeof(wks_magic)))
        return format_accept(new_file, "wks");
    if (bytes_at(buffer, buffer_size, 0, wk4_magic, sizeof(wk4_magic)))
        return format_accept(new_file, "wk4");
    return 0;
}

void register_signatures_wks(format_stat_t *stat)
{
    register_signature(0, wks_magic, sizeof(wks_magic), header_check_wks, stat);
    register_signature(0, wk4_magic, sizeof(wk4_magic), header_check_wks, stat);
}

// Both kinds share this one descriptor, and only the extension set in header_check_wks tells them
// apart.
const format_desc_t format_wks = {"wks", "Lotus 1-2-3", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_wks};
