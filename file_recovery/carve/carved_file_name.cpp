#include "file_recovery/carve/carved_file.h"

#include "file_recovery/carve/scan_params.h"

#include <cstdio>

void carved_file_set_name(carved_file_t *file, const scan_params_t *params)
{
    // 64-bit sector numbers: past 2 TiB a 32-bit number would repeat names.
    unsigned long long sector =
        (file->location.start - params->partition->part_offset) / params->disk->sector_size;
    if (file->extension != nullptr && file->extension[0] != '\0') {
        snprintf(file->name, sizeof(file->name), "%07llu.%s", sector, file->extension);
    } else {
        char mark = (params->status == 6 || params->status == 7) ? 'b' : 'f';
        snprintf(file->name, sizeof(file->name), "%c%07llu", mark, sector);
    }
}
