// Sigma/Foveon raw pictures: the size and a right-angle rotation; they run to the next
// file found.
#include "file_recovery/formats/pictures.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t x3f_magic[] = {'F', 'O', 'V', 'b'};

int header_check_x3f(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint32_t columns = 0, rows = 0, rotation = 1;
    // A buffer too short for bytes 28 to 39 fails one of the three reads and is refused.
    if (!read_u32(buffer, buffer_size, 28, &columns) || !read_u32(buffer, buffer_size, 32, &rows) ||
        !read_u32(buffer, buffer_size, 36, &rotation))
        return 0;
    // A zero dimension or a rotation outside the four right angles is refused. For example,
    // rotation 45 fails and rotation 270 passes.
    if (columns == 0 || rows == 0 || (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270))
        return 0;
    // The dimensions and rotation are only tested, never stored, so the file gets no expected
    // length.
    return format_accept(new_file, "x3f");
}

void register_signatures_x3f(format_stat_t *stat)
{
    register_signature(0, x3f_magic, sizeof(x3f_magic), header_check_x3f, stat);
}

const format_desc_t format_x3f = {
    "x3f",
    "Sigma/Foveon X3 raw picture",
    0, FORMAT_MAX_SIZE_DEFAULT, 1, 1, register_signatures_x3f};
