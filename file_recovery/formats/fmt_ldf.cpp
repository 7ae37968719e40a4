// SQL Server log files: the first page's kind byte tells them from the other kind,
// which has the same signature.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/databases.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

static const uint8_t ldf_magic[] = {0x01, 0x0F, 0x00, 0x00};

int header_check_ldf(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    if (!sqlserver_header_is(buffer, buffer_size, 2))
        return 0;
    return format_accept(new_file, "ldf");
}

void register_signatures_ldf(format_stat_t *stat)
{
    register_signature(0, ldf_magic, sizeof(ldf_magic), header_check_ldf, stat);
}

const format_desc_t format_ldf = {"ldf", "Microsoft SQL Server Log Data File", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1,
                                 register_signatures_ldf};
