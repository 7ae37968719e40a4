// Organiser applications: a database header whose type and creator say "appl"; its
// creation date (seconds since 1904) is the file's time.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/app_data.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t prc_magic[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'a', 'p', 'p', 'l'};
// Seconds from 1904-01-01 to 1970-01-01.
static const uint64_t PRC_EPOCH_1904 = 2082844800;

int header_check_prc(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint32_t after = 0, created = 0;
    if (!read_u32(buffer, buffer_size, 68, &after) || after != 0 || !read_be32(buffer, buffer_size, 36, &created))
        return 0;
    format_accept(new_file, "prc");
    new_file->time = created > PRC_EPOCH_1904 ? created - PRC_EPOCH_1904 : 0;
    return 1;
}

void register_signatures_prc(format_stat_t *stat)
{
    register_signature(48, prc_magic, sizeof(prc_magic), header_check_prc, stat);
}

const format_desc_t format_prc = {
    "prc",
    "PalmOS application",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_prc};
