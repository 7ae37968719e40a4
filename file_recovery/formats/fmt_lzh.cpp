// LHA archives: one signature per compression method; the header test depends on the
// header level. No archive length: an archive runs until another header.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/archives.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

#include <cstring>

static const char *const lzh_methods[] = {"-lh0-", "-lh1-", "-lh2-", "-lh3-", "-lh4-", "-lh5-",
                                          "-lh6-", "-lh7-", "-lhd-", "-lzs-", "-lz4-"};

int header_check_lzh(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    if (buffer_size < 22)
        return 0;
    rename_t rename = nullptr;
    switch (buffer[20]) {
    case 0:
        // The header's size counts the name.
        if (buffer[0] != buffer[21] + 22)
            return 0;
        rename = rename_lzh;
        break;
    case 1:
        if (buffer[19] != 0x20)
            return 0;
        break;
    case 2:
        break;
    default:
        return 0;
    }
    format_accept(new_file, "lzh");
    new_file->rename = rename;
    return 1;
}

void rename_lzh(const char *path)
{
    uint8_t head[512];
    const size_t got = written_file_head(path, head, sizeof(head));
    if (got < 22)
        return;
    // The stored name, up to its extension.
    const size_t room = got - 22 < head[21] ? got - 22 : head[21];
    size_t n = 0;
    while (n < room && head[22 + n] != 0 && head[22 + n] != '.')
        n++;
    rename_file_with_text(path, reinterpret_cast<const char *>(head + 22), static_cast<uint32_t>(n), 0, nullptr, 1,
                          0);
}

void register_signatures_lzh(format_stat_t *stat)
{
    for (const char *method : lzh_methods)
        register_signature(2, method, static_cast<uint32_t>(strlen(method)), header_check_lzh, stat);
}

const format_desc_t format_lzh = {"lzh", "lzh/LArc archive", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1,
                                  register_signatures_lzh};
