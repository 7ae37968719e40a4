// Password-manager data: its text signature alone marks it; nothing gives its end.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/app_data.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

// Ten ASCII bytes at the file's start. They are the only test made.
static const uint8_t rfp_magic[] = {'U', 'R', 'L', '3', ':', 'v', 'e', 'r', '3', ':'};

// Every match is accepted. No size, minimum or end check is set here.
int header_check_rfp(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    return format_accept(new_file, "rfp");
}

void register_signatures_rfp(format_stat_t *stat)
{
    // Registered at offset 0 with all ten bytes.
    register_signature(0, rfp_magic, sizeof(rfp_magic), header_check_rfp, stat);
}

const format_desc_t format_rfp = {
    "rfp",
    "RoboForm",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_rfp};
