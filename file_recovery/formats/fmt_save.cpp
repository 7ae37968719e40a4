// Saved games whose header names the game in UTF-16 text at 8; nothing gives their end.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/app_data.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t save_magic[] = {'A', 0, 'C', 0, 'I', 0, 'I', 0};

int header_check_save(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    return format_accept(new_file, "save");
}

void register_signatures_save(format_stat_t *stat)
{
    register_signature(8, save_magic, sizeof(save_magic), header_check_save, stat);
}

const format_desc_t format_save = {
    "save",
    "Assassin's Creed II",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_save};
