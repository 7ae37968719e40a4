// Papyrus word-processor files, known by their signature alone.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/documents_mail.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

// Four bytes at offset 0 are the only test.
static const uint8_t pap_magic[] = {'P', 'A', 'P', '1'};

int header_check_pap(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    // Returns format_accept's result without reading the buffer.
    return format_accept(new_file, "pap");
}

void register_signatures_pap(format_stat_t *stat)
{
    register_signature(0, pap_magic, sizeof(pap_magic), header_check_pap, stat);
}

// The fourth field caps files of this format at 1048576 bytes, where most formats give
// FORMAT_MAX_SIZE_DEFAULT.
const format_desc_t format_pap = {"pap", "Papyrus word file", 0, 1048576, 1, 1, register_signatures_pap};
