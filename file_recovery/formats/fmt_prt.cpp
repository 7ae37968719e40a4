// Part models of the text CAD family that ends with "#END_OF_UGC".
#include "file_recovery/formats/cad.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_modules.h"

static const char prt_magic[] = "#UGC:2 PART ";

int header_check_prt(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    // The checks and the file's end are left to proe_accept, which the family's formats share;
    // this file adds only its signature and the extension prt.
    return proe_accept(buffer, buffer_size, 12, 0, new_file, "prt");
}

void register_signatures_prt(format_stat_t *stat)
{
    // The length 12 leaves out the string's terminating zero, which would otherwise have to match
    // too.
    register_signature(0, prt_magic, 12, header_check_prt, stat);
}

const format_desc_t format_prt = {
    "prt",
    "Pro/ENGINEER Model",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_prt};
