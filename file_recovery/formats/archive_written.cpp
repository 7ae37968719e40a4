// Reading the head of a written archive, for the rename steps.
#include "file_recovery/formats/archives.h"

#include "file_recovery/carve/format_helpers.h"

size_t written_file_head(const char *path, uint8_t *buf, size_t n)
{
    uint64_t size = 0;
    FILE *f = written_file_open(path, &size);
    if (f == nullptr)
        return 0;
    const size_t got = fread(buf, 1, n, f);
    fclose(f);
    return got;
}
