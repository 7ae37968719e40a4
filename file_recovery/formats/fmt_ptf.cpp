// Pro Tools sessions: recognised by their signature alone; nothing in them tells where
// they end, so they grow to the next file found.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_modules.h"

static const char ptf_magic[] = "\x03" "0010111100101011" "\x00\x01";

static int header_check_ptf(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    carved_file_reset(new_file);
    new_file->extension = "ptf";
    return 1;
}

void register_signatures_ptf(format_stat_t *stat)
{
    register_signature(0, ptf_magic, sizeof(ptf_magic) - 1, header_check_ptf, stat);
}

const format_desc_t format_ptf = {"ptf", "Pro Tools session File", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_ptf};
