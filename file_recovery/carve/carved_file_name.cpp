#include "file_recovery/carve/carved_file.h"

#include "file_recovery/carve/scan_params.h"

#include <cstring>

// The sector number as "%07llu" would write it; returns its length. Every file that
// starts is named, so this is written out rather than formatted.
static size_t sector_digits(char *text, unsigned long long sector)
{
    char reversed[24];
    size_t n = 0;
    do {
        reversed[n++] = static_cast<char>('0' + sector % 10);
        sector /= 10;
    } while (sector != 0);
    while (n < 7)
        reversed[n++] = '0';
    for (size_t i = 0; i < n; i++)
        text[i] = reversed[n - 1 - i];
    return n;
}

void carved_file_set_name(carved_file_t *file, const scan_params_t *params)
{
    // 64-bit sector numbers: past 2 TiB a 32-bit number would repeat names.
    unsigned long long sector =
        (file->location.start - params->partition->part_offset) / params->disk->sector_size;
    char *name = file->name;
    if (file->extension != nullptr && file->extension[0] != '\0') {
        size_t n = sector_digits(name, sector);
        name[n++] = '.';
        const size_t room = sizeof(file->name) - 1 - n;
        const size_t length = strnlen(file->extension, room);
        memcpy(name + n, file->extension, length);
        name[n + length] = '\0';
    } else {
        name[0] = (params->status == 6 || params->status == 7) ? 'b' : 'f';
        name[1 + sector_digits(name + 1, sector)] = '\0';
    }
}
