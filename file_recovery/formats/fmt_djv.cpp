// DjVu documents: one IFF "FORM" chunk whose length gives the file's.
#include "file_recovery/formats/pictures.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t djv_magic[] = {'A', 'T', '&', 'T', 'F', 'O', 'R', 'M'};

int header_check_djv(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint32_t length = 0;
    // The big-endian FORM length counts the bytes after the 12 of "AT&T", "FORM" and the length
    // itself. It is refused when 0, or when adding 12 would pass the format's 209715200-byte
    // maximum.
    if (!read_be32(buffer, buffer_size, 8, &length) || length == 0 || length > 209715200 - 12)
        return 0;
    // The length is widened to 64 bits before 12 is added, so a length of 1000 gives a 1012-byte
    // file.
    return format_accept_sized(new_file, "djv", &format_djv, uint64_t{length} + 12);
}

void register_signatures_djv(format_stat_t *stat)
{
    register_signature(0, djv_magic, sizeof(djv_magic), header_check_djv, stat);
}

const format_desc_t format_djv = {"djv", "DjVu", 0, 209715200, 1, 1, register_signatures_djv};
