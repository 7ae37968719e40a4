// Mikron thermal-camera pictures, known by their head; they run to the next file found.
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/carve/signature_index.h"

// A 14-character text head, matched at offset 0.
static const uint8_t sit_mikron_magic[] = {'7', '1', '0', '0', ' ', '3', '.', '3', 'D', ' ', '7', '1', '0', '0'};

static int header_check_sit_mikron(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    // Shares the "sit" extension with the StuffIt module; the two are told apart only by their
    // signatures.
    return format_accept(new_file, "sit");
}

void register_signatures_sit_mikron(format_stat_t *stat)
{
    register_signature(0, sit_mikron_magic, sizeof(sit_mikron_magic), header_check_sit_mikron, stat);
}

// Guard 0 and the default maximum size.
const format_desc_t format_sit_mikron = {
    "sit",
    "Mikron image",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_sit_mikron};
