// Binary stereolithography models whose 80-byte header starts with "solid " (a text
// model, with the same start, is the text module's): 50 bytes per triangle after it.
#include "file_recovery/formats/cad.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

#include <cstring>

static const char stl_magic[] = "solid ";

#define STL_HEADER 80u

int header_check_stl(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint32_t triangles = 0;
    if (!read_u32(buffer, buffer_size, STL_HEADER, &triangles))
        return 0;
    // The header's text ends with a zero byte within its first 65 bytes, and only
    // spaces follow it.
    const void *zero = memchr(buffer, 0, STL_HEADER);
    if (zero == nullptr)
        return 0;
    const uint32_t text = static_cast<uint32_t>(static_cast<const uint8_t *>(zero) - buffer);
    if (text > 64)
        return 0;
    for (uint32_t i = text + 1; i < STL_HEADER; i++)
        if (buffer[i] != ' ')
            return 0;
    return format_accept_sized(new_file, "stl", &format_stl, STL_HEADER + 4 + 50ull * triangles);
}

void register_signatures_stl(format_stat_t *stat)
{
    register_signature(0, stl_magic, 6, header_check_stl, stat);
}

const format_desc_t format_stl = {
    "stl",
    "Stereolithography CAD (Binary format)",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_stl};
