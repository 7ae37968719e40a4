// Comic Life documents, known by their signature alone.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/documents_mail.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

// These eight bytes at offset 0 are the whole test; nothing after them is read.
static const uint8_t comicdoc_magic[] = {'f', 'L', 'm', 'C', '0', '0', '0', '1'};

int header_check_comicdoc(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    // The buffer and its size are unnamed and never read, so every signature match is accepted as
    // comicdoc.
    return format_accept(new_file, "comicdoc");
}

void register_signatures_comicdoc(format_stat_t *stat)
{
    register_signature(0, comicdoc_magic, sizeof(comicdoc_magic), header_check_comicdoc, stat);
}

const format_desc_t format_comicdoc = {"comicdoc", "Comic Life", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1,
                                       register_signatures_comicdoc};
