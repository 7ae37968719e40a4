// Files packed by the DOS-era compress program (SZDD): known by the signature alone;
// no length, so a file runs until another header or its maximum size.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/archives.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t szdd_magic[] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33, 0x41};

int header_check_szdd(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    return format_accept(new_file, "cp_");
}

void register_signatures_szdd(format_stat_t *stat)
{
    register_signature(0, szdd_magic, sizeof(szdd_magic), header_check_szdd, stat);
}

const format_desc_t format_szdd = {"cp_", "MS compress file (SZDD)", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1,
                                   register_signatures_szdd};
