// GIMP pictures: the version text, the size and a base type of RGB, grey or indexed;
// they run to the next file found.
#include "file_recovery/formats/pictures.h"

#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

// Each text is 13 characters long, and only those 13 are registered, without the literal's
// terminating NUL.
static const char xcf_file[] = "gimp xcf file";
static const char xcf_v001[] = "gimp xcf v001";
static const char xcf_v002[] = "gimp xcf v002";

int header_check_xcf(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                     carved_file_t *new_file)
{
    uint8_t nul = 1;
    // base_type starts at 3, a value the range test below refuses.
    uint32_t width = 0, height = 0, base_type = 3;
    // Byte 13 must be zero, ending the 13-character text. The base type at 22 is read with
    // read_be32.
    if (!read_u8(buffer, buffer_size, 13, &nul) || nul != 0 || !read_u32(buffer, buffer_size, 14, &width) ||
        !read_u32(buffer, buffer_size, 18, &height) || !read_be32(buffer, buffer_size, 22, &base_type))
        return 0;
    // Base types 0, 1 and 2 pass; 3 or more is refused, and so is a zero width or height.
    if (width == 0 || height == 0 || base_type > 2)
        return 0;
    return format_accept(new_file, "xcf");
}

void register_signatures_xcf(format_stat_t *stat)
{
    // Registering 13 bytes leaves the zero byte at 13 to be checked by header_check_xcf rather
    // than by the signature.
    register_signature(0, xcf_file, 13, header_check_xcf, stat);
    register_signature(0, xcf_v001, 13, header_check_xcf, stat);
    register_signature(0, xcf_v002, 13, header_check_xcf, stat);
}

// The size limit is 1073741824 bytes (1 GiB).
const format_desc_t format_xcf = {"xcf", "Gimp XCF File", 0, 1073741824, 1, 1, register_signatures_xcf};
