// Navision database backups, known by their signature alone.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/databases.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_read.h"

// These ten bytes at offset 0 are the only test. Nothing else in the backup is read.
static const uint8_t fbk_magic[] = {'T', 'a', 'b', 'l', 'e', 'D', 'a', 't', 'a', ' '};

int header_check_fbk(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    // The verdict is format_accept's result. No size is set, so the backup runs until another
    // header or the maximum size in format_fbk.
    return format_accept(new_file, "fbk");
}

void register_signatures_fbk(format_stat_t *stat)
{
    register_signature(0, fbk_magic, sizeof(fbk_magic), header_check_fbk, stat);
}

const format_desc_t format_fbk = {"fbk", "Microsoft Dynamics NAV (MS Navision)",
                                  0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_fbk};
