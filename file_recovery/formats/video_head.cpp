// The head of a written file, which the video modules' renames read their text from.
#include "file_recovery/formats/video.h"

#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/formats/format_read.h"

int64_t video_written_head(const char *path, void *buffer, size_t length)
{
    uint64_t size = 0;
    FILE *f = written_file_open(path, &size);
    if (f == nullptr)
        return -1;
    const int64_t got = file_read_at(f, 0, buffer, length);
    fclose(f);
    return got;
}
