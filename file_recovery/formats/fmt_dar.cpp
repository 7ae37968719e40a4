// dar archives: the magic number and the two flag letters after it (the slice's place,
// then its extension: none, a size, or the tag-length-value form that dar writes
// since 2.7).
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/archives.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t dar_magic[] = {0x00, 0x00, 0x00, 0x7B};

int header_check_dar(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    if (buffer_size < 16 || (buffer[14] != 'N' && buffer[14] != 'T') || (buffer[15] != 'N' && buffer[15] != 'S' && buffer[15] != 'T'))
        return 0;
    return format_accept(new_file, "dar");
}

void register_signatures_dar(format_stat_t *stat)
{
    register_signature(0, dar_magic, sizeof(dar_magic), header_check_dar, stat);
}

const format_desc_t format_dar = {"dar", "dar archive", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_dar};
