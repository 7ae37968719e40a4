// Console game saves of one fixed size, marked by their first block's name at 20.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/app_data.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t xsv_magic[] = {'B', 'L', 'O', 'C', 'K', 'L', 0xDC, 0x1D, 0x64};
// Each save found is cut to exactly this many bytes.
static const uint64_t XSV_SIZE = 202772;

// Every match is accepted without looking further at the bytes, since the magic alone identifies
// the save.
int header_check_xsv(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    return format_accept_sized(new_file, "xsv", &format_xsv, XSV_SIZE);
}

void register_signatures_xsv(format_stat_t *stat)
{
    // The magic is looked for 20 bytes into the block, not at its start.
    register_signature(20, xsv_magic, sizeof(xsv_magic), header_check_xsv, stat);
}

const format_desc_t format_xsv = {
    "xsv",
    "XBOX GTA San Andreas Save File",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_xsv};
