// HFS+ and HFSX volume headers, kept as small files of their own.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/disk_images.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t hfsp_magic[] = {'H', '+', 0x00, 0x04};
static const uint8_t hfsx_magic[] = {'H', 'X', 0x00, 0x05};

int header_check_hfsp(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                      carved_file_t *new_file)
{
    // Bytes 40 to 51 must be present: the three big-endian fields read next.
    if (!in_bounds(buffer_size, 40, 12))
        return 0;
    const uint32_t block_size = load_be32(buffer + 40);
    // The block size must be a nonzero multiple of 512, such as 4096. A volume whose total block
    // count is below its free block count is refused.
    if (block_size == 0 || block_size % 512 != 0 || load_be32(buffer + 44) < load_be32(buffer + 48))
        return 0;
    return format_accept(new_file, "hfsp");
}

void register_signatures_hfsp(format_stat_t *stat)
{
    // HFS+ and HFSX go through the same check.
    register_signature(0, hfsp_magic, sizeof(hfsp_magic), header_check_hfsp, stat);
    register_signature(0, hfsx_magic, sizeof(hfsx_magic), header_check_hfsp, stat);
}

const format_desc_t format_hfsp = {"hfsp", "HFS+/HFSX", 0, 2048, 0, 1, register_signatures_hfsp};
