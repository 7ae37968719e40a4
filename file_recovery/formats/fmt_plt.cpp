// Plotter files of a sign-making program, known by their head; they run to the next
// file found.
#include "file_recovery/formats/cad.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const char plt_magic[] = "Gerber Scientific Products GRAPHIX ADVANTAGE";

int header_check_plt(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    if (!bytes_at(buffer, buffer_size, 2, plt_magic, 44))
        return 0;
    return format_accept(new_file, "plt");
}

void register_signatures_plt(format_stat_t *stat)
{
    register_signature(2, plt_magic, 44, header_check_plt, stat);
}

const format_desc_t format_plt = {
    "plt",
    "Gerber Graphix Advantage",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_plt};
