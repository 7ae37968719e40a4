// Logic Studio projects: recognised by their signature alone; nothing in them tells
// where they end, so they grow to the next file found.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t logic_magic[] = {0xAB, 0xC0, 0x47, 0x13, 0x05, 0x17, 0x00, 0x15, 0x00, 0x04, 0x00, 0x24};

static int header_check_logic(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    carved_file_reset(new_file);
    new_file->extension = "logic";
    return 1;
}

void register_signatures_logic(format_stat_t *stat)
{
    register_signature(0, logic_magic, sizeof(logic_magic), header_check_logic, stat);
}

const format_desc_t format_logic = {"logic", "Apple Logic Studio", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_logic};
