// FAT subdirectory clusters: one block each, dated and named after their "." entry.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/archives.h"
#include "file_recovery/formats/disk_images.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/fs/fat/fat.h"

#include <cstdio>

static const uint8_t fat_dot_entry[] = {'.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

int header_check_fat(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    if (buffer_size < 64 || is_fat_directory(buffer) != 1)
        return 0;
    format_accept(new_file, "fat");
    new_file->block_check = block_check_fat;
    new_file->final_check = final_check_expected_size;
    new_file->rename = rename_fat;
    const int64_t t = dos_datetime_to_unix(load_u16(buffer + 22), load_u16(buffer + 24));
    new_file->time = t > 0 ? static_cast<uint64_t>(t) : 0;
    return 1;
}

int block_check_fat(const uint8_t *, uint32_t buffer_size, carved_file_t *file)
{
    file->expected_size = buffer_size / 2;
    return DC_STOP;
}

void rename_fat(const char *path)
{
    uint8_t head[32];
    if (written_file_head(path, head, sizeof(head)) < sizeof(head))
        return;
    char text[32];
    const unsigned cluster = static_cast<unsigned>(load_u16(head + 20)) << 16 | load_u16(head + 26);
    const int n = snprintf(text, sizeof(text), "cluster_%u", cluster);
    rename_file_with_text(path, text, static_cast<uint32_t>(n), 0, nullptr, 1, 0);
}

// Old folder clusters in a volume's free space are listed (under "Other") and end the
// file in progress: a folder cluster is no part of the file before it.
void register_signatures_fat(format_stat_t *stat)
{
    register_signature(0, fat_dot_entry, sizeof(fat_dot_entry), header_check_fat, stat);
}

const format_desc_t format_fat = {"fat", "FAT subdirectory", 0, FORMAT_MAX_SIZE_DEFAULT, 0, 1,
                                  register_signatures_fat};
