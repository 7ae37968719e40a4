// Virtual machine disks in the sparse layouts (the older COWD one and KDMV): the
// grain fields must be set. No length: a disk runs until another header.
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/disk_images.h"
#include "file_recovery/formats/format_accept.h"
#include "file_recovery/formats/format_modules.h"

static const uint8_t vmdk_cowd_magic[] = {'C', 'O', 'W', 'D', 0x01, 0x00, 0x00, 0x00};
static const uint8_t vmdk_kdmv1_magic[] = {'K', 'D', 'M', 'V', 0x01, 0x00, 0x00, 0x00};
static const uint8_t vmdk_kdmv2_magic[] = {'K', 'D', 'M', 'V', 0x02, 0x00, 0x00, 0x00};

static int vmdk_accept(carved_file_t *new_file)
{
    format_accept(new_file, "vmdk");
    new_file->min_size = 512;
    return 1;
}

int header_check_vmdk_cowd(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                           carved_file_t *new_file)
{
    uint32_t v = 0;
    if (!read_u32(buffer, buffer_size, 16, &v) || v == 0)
        return 0;
    return vmdk_accept(new_file);
}

int header_check_vmdk_kdmv(const uint8_t *buffer, uint32_t buffer_size, uint32_t, const carved_file_t *,
                           carved_file_t *new_file)
{
    uint32_t entries = 0;
    uint32_t grain = 0;
    // The product in 64 bits: in 32 it can wrap to zero.
    if (!read_u32(buffer, buffer_size, 44, &entries) || !read_u32(buffer, buffer_size, 20, &grain) ||
        uint64_t{entries} * grain == 0)
        return 0;
    return vmdk_accept(new_file);
}

void register_signatures_vmdk(format_stat_t *stat)
{
    register_signature(0, vmdk_cowd_magic, sizeof(vmdk_cowd_magic), header_check_vmdk_cowd, stat);
    register_signature(0, vmdk_kdmv1_magic, sizeof(vmdk_kdmv1_magic), header_check_vmdk_kdmv, stat);
    register_signature(0, vmdk_kdmv2_magic, sizeof(vmdk_kdmv2_magic), header_check_vmdk_kdmv, stat);
}

const format_desc_t format_vmdk = {"vmdk", "VMWare", 0, 2199023255552ull, 1, 1, register_signatures_vmdk};
