// Casio QV camera pictures, known by their head; they run to the next file found.
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/carve/signature_index.h"

static const uint8_t cam_magic[] = {0x07, 0x20, 0x4D, 0x4D};

static int header_check_cam(const uint8_t *, uint32_t, uint32_t, const carved_file_t *, carved_file_t *new_file)
{
    return format_accept(new_file, "cam");
}

void register_signatures_cam(format_stat_t *stat)
{
    register_signature(0, cam_magic, sizeof(cam_magic), header_check_cam, stat);
}

const format_desc_t format_cam = {
    "cam",
    "Casio QV Digital Camera Image",
    0, 10485760, 1, 1, register_signatures_cam};
