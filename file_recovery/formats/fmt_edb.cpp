// Exchange (extensible storage engine) databases: the header page's signature at 4.
// The header page has a shadow copy in the next 4096 bytes; it starts no new file.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/databases.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

static const uint8_t edb_magic[] = {0xEF, 0xCD, 0xAB, 0x89, 0x20, 0x06, 0x00, 0x00};
#define EDB_PAGE 4096u

int header_check_edb(const uint8_t *, uint32_t, uint32_t, const carved_file_t *in_progress, carved_file_t *new_file)
{
    if (in_progress->stat != nullptr && in_progress->stat->descriptor == &format_edb && in_progress->size == EDB_PAGE)
        return 0;
    return format_accept(new_file, "edb");
}

void register_signatures_edb(format_stat_t *stat)
{
    register_signature(4, edb_magic, sizeof(edb_magic), header_check_edb, stat);
}

const format_desc_t format_edb = {"edb", "Exchange Database", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1,
                                  register_signatures_edb};
