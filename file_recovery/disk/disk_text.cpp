// The size text of a disk or partition.
#include "file_recovery/disk/disk.h"

#include <cinttypes>
#include <cstdio>

void size_to_text(char *text, uint64_t size)
{
    // Decimal values truncate, binary ones shift; the unit switches at ten of the next.
    if (size < 10240)
        snprintf(text, SIZE_TEXT_MIN, "%" PRIu64 " B", size);
    else if (size < (10ULL << 20))
        snprintf(text, SIZE_TEXT_MIN, "%" PRIu64 " KB / %" PRIu64 " KiB", size / 1000, size >> 10);
    else if (size < (10ULL << 30))
        snprintf(text, SIZE_TEXT_MIN, "%" PRIu64 " MB / %" PRIu64 " MiB", size / 1000000, size >> 20);
    else if (size < (10ULL << 40))
        snprintf(text, SIZE_TEXT_MIN, "%" PRIu64 " GB / %" PRIu64 " GiB", size / 1000000000, size >> 30);
    else
        snprintf(text, SIZE_TEXT_MIN, "%" PRIu64 " TB / %" PRIu64 " TiB", size / UINT64_C(1000000000000), size >> 40);
}
