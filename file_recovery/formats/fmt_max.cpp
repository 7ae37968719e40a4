// PaperPort scanned documents, known by their signature alone.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/documents_mail.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

// The five bytes must stand at the very start of the file; nothing else in it is looked at.
static const uint8_t max_magic[] = {'V', 'i', 'G', 'F', 'k'};

// Accepts every buffer the signature led to without reading it, and sets no size, block or final
// check, so nothing here bounds the file.
int header_check_max(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    return format_accept(new_file, "max");
}

void register_signatures_max(format_stat_t *stat)
{
    register_signature(0, max_magic, sizeof(max_magic), header_check_max, stat);
}

const format_desc_t format_max = {"max", "PaperPort", 0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_max};
