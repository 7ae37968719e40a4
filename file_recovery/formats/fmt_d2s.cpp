// Saved game characters: the header gives the file's size and the character's name.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/app_data.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t d2s_magic[] = {0x55, 0xAA, 0x55, 0xAA, 0x60, 0x00, 0x00, 0x00};

int header_check_d2s(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint32_t size = 0;
    // rename_d2s reads the name from byte 20 on, so a size under 20 could not hold it and is
    // refused.
    if (!read_u32(buffer, buffer_size, 8, &size) || size < 20)
        return 0;
    format_accept_sized(new_file, "d2s", &format_d2s, size);
    // rename_d2s is given the path of the written file.
    new_file->rename = rename_d2s;
    return 1;
}

void rename_d2s(const char *path)
{
    uint64_t size = 0;
    // A file that can't be opened keeps its name. The size written into size is not used here.
    FILE *f = written_file_open(path, &size);
    if (f == nullptr)
        return;
    char head[512];
    // At most 512 bytes are read. got may be smaller, or not positive when the read fails, and the
    // check below guards both cases.
    const int64_t got = file_read_at(f, 0, head, sizeof(head));
    // The file is closed before it is renamed; the head stays in memory for the text lookup.
    fclose(f);
    // The name starts at 20; only what was read is looked at.
    if (got > 20)
        rename_file_with_text(path, head, static_cast<uint32_t>(got), 20, nullptr, 1, 0);
}

void register_signatures_d2s(format_stat_t *stat)
{
    register_signature(0, d2s_magic, sizeof(d2s_magic), header_check_d2s, stat);
}

const format_desc_t format_d2s = {
    "d2s",
    "Diablo II",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_d2s};
