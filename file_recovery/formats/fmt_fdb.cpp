// Navision databases: the signature at 5. The database repeats it inside, so none
// starts while a Navision database is in progress.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/databases.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

static const uint8_t fdb_magic[] = {0x00, 0x00, 0x00, 0x5C, 0xA0, 0x83, 0x02};

int header_check_fdb(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *in_progress,
                     carved_file_t *new_file)
{
    if ((in_progress->stat != nullptr && in_progress->stat->descriptor == &format_fdb) ||
        !bytes_at(buffer, buffer_size, 5, fdb_magic, sizeof(fdb_magic)))
        return 0;
    return format_accept(new_file, "fdb");
}

void register_signatures_fdb(format_stat_t *stat)
{
    register_signature(5, fdb_magic, sizeof(fdb_magic), header_check_fdb, stat);
}

const format_desc_t format_fdb = {"fdb", "Microsoft Dynamics NAV (MS Navision)", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1,
                                  register_signatures_fdb};
