// Compiled resource files: an empty first entry (type and name by number) opens them;
// nothing gives their size.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/executables.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t res_magic[] = {0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF};

int header_check_res(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    return format_accept(new_file, "res");
}

void register_signatures_res(format_stat_t *stat)
{
    register_signature(0, res_magic, sizeof(res_magic), header_check_res, stat);
}

const format_desc_t format_res = {
    "res",
    "Microsoft Visual Studio Resource file",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_res};
