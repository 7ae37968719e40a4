// Music notation documents: the mark at 2500 and the document's text after it.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/app_data.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

// These ten bytes are looked for 2500 bytes into the file, not at its start.
static const uint8_t pzh_magic[] = {0x00, 0x00, 0x01, 0x38, 0x2E, 0x30, 0x00, 0x02, 0x05, 0x03};
// The text starts right after the ten-byte mark: 2500 + 10 = 2510.
enum : uint32_t { PZH_MAGIC_AT = 2500, PZH_TEXT_AT = 2510 };

int header_check_pzh(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    format_accept(new_file, "pzh");
    // A recovered file must at least reach the end of the mark, where the text begins.
    new_file->min_size = PZH_TEXT_AT;
    new_file->rename = rename_pzh;
    return 1;
}

void rename_pzh(const char *path)
{
    uint64_t size = 0;
    FILE *f = written_file_open(path, &size);
    if (f == nullptr)
        return;
    char text[512];
    // Up to 512 bytes are read from offset 2510 of the written file. A failed or empty read
    // renames with no text.
    const int64_t got = file_read_at(f, PZH_TEXT_AT, text, sizeof(text));
    fclose(f);
    rename_file_with_text(path, got > 0 ? text : nullptr, got > 0 ? static_cast<uint32_t>(got) : 0, 0, "pzh", 0, 0);
}

void register_signatures_pzh(format_stat_t *stat)
{
    // The signature is indexed at offset 2500, not 0.
    register_signature(PZH_MAGIC_AT, pzh_magic, sizeof(pzh_magic), header_check_pzh, stat);
}

const format_desc_t format_pzh = {"pzh", "Presto", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_pzh};
