#pragma once
// The steps a header check takes when it accepts a file.
#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/formats/format_read.h"

// Accepts a file known by its head alone: the new record reset, its extension.
inline int format_accept(carved_file_t *new_file, const char *extension)
{
    carved_file_reset(new_file);
    new_file->extension = extension;
    return 1;
}

// Accepts a file whose header gives its length: the expected-size pair (format_read.h).
inline int format_accept_sized(carved_file_t *new_file, const char *extension, const format_desc_t *desc,
                               uint64_t size)
{
    format_accept(new_file, extension);
    expected_size_pair(new_file, desc, size);
    return 1;
}
