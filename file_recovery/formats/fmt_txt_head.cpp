// Format "tx?". Not recognised yet: its registration routine registers no
// signature, so the format can be switched on and off but finds nothing.
#include "file_recovery/formats/format_modules.h"

void register_signatures_txt_head(format_stat_t *) {}

const format_desc_t format_txt_head = {
    "tx?",
    "Text files with header: rtf,xml,xhtml,mbox/imm,pm,ram,reg,sh,slk,stp,jad,url",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_txt_head};
