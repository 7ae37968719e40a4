// The text CAD files that open with "#UGC:2 " and end with "#END_OF_UGC".
#include "file_recovery/formats/cad.h"

#include "file_recovery/formats/format_accept.h"

static const uint8_t proe_footer[] = {'#', 'E', 'N', 'D', '_', 'O', 'F', '_', 'U', 'G', 'C'};

int proe_accept(const uint8_t *buffer, uint32_t buffer_size, uint32_t signature_length, uint32_t printable,
                carved_file_t *new_file, const char *extension)
{
    if (!in_bounds(buffer_size, signature_length, printable))
        return 0;
    for (uint32_t i = 0; i < printable; i++)
        if (!format_printable(buffer[signature_length + i]))
            return 0;
    format_accept(new_file, extension);
    new_file->block_check = block_check_proe;
    new_file->final_check = final_check_proe;
    return 1;
}

// The end is the last footer seen before the next header: a file may hold the footer's
// text more than once.
int block_check_proe(const uint8_t *buffer, uint32_t buffer_size, carved_file_t *file)
{
    return footer_track(buffer, buffer_size, file, proe_footer, sizeof(proe_footer), 0, true);
}

void final_check_proe(carved_file_t *file)
{
    truncate_at_last_footer(file, proe_footer, sizeof(proe_footer), 0);
    // The footer's line: LF or CR LF.
    if (file->size != 0)
        extend_size_over_newline(file, 1 | 2);
}
