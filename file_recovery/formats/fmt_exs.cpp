// Sampler instruments of a music program: a fixed header, "TBOS" at 16 and the
// instrument's name at 20, which names the written file.
#include "file_recovery/formats/video.h"

#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

// The signature index matches these eight bytes at offset 0. header_check_exs also needs "TBOS" at
// 16 before it accepts a file.
static const uint8_t exs_header[] = {0x01, 0x01, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00};

#define EXS_NAME_AT 20u

int header_check_exs(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    // Nothing is carved unless the four bytes at offset 16 read "TBOS". A buffer too short to hold
    // them fails this test too.
    if (!bytes_at(buffer, buffer_size, 16, "TBOS", 4))
        return 0;
    format_accept(new_file, "exs");
    // The file is renamed after it is written, from its own head, because the name is read back
    // from the file on disk.
    new_file->rename = rename_exs;
    return 1;
}

void rename_exs(const char *path)
{
    char head[512];
    const int64_t got = video_written_head(path, head, sizeof(head));
    // The head may hold fewer than 512 bytes. If it ends at or before offset 20, it holds no name
    // text, so the file keeps its name.
    if (got <= EXS_NAME_AT)
        return;
    // The name is taken from offset 20 of the bytes actually read. The extension "exs" is passed
    // along.
    rename_file_with_text(path, head, static_cast<uint32_t>(got), EXS_NAME_AT, "exs", 0, 0);
}

void register_signatures_exs(format_stat_t *stat)
{
    register_signature(0, exs_header, sizeof(exs_header), header_check_exs, stat);
}

const format_desc_t format_exs = {"exs", "Apple Logic", 0, 1048576, 1, 1, register_signatures_exs};
