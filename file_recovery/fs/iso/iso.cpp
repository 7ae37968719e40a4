/*
 * Recognises an ISO 9660 primary volume descriptor by type byte 1 followed by "CD001". It then
 * takes the blank-trimmed volume label and, only when the little- and big-endian copies of the
 * volume size and of the block size agree, the block size and the volume's byte size. check_ISO
 * reads 2048 bytes at +32 KiB itself, while recover_ISO works on the caller's buffer. Both share
 * set_ISO_info for the label and info text.
 */
#include "file_recovery/fs/iso/iso.h"

#include "file_recovery/fs/fs_util.h"
#include "file_recovery/partition/fs_types.h"

#include <cstdio>
#include <cstring>

// Each size is stored twice, little-endian then big-endian; iso_geometry accepts them only when
// both copies match.
enum : uint32_t {
    ISO_VOLUME_ID = 40, // 32 characters, blank-padded
    ISO_VOLUME_SIZE_LE = 80,
    ISO_VOLUME_SIZE_BE = 84,
    ISO_BLOCK_SIZE_LE = 128,
    ISO_BLOCK_SIZE_BE = 130,
};

static int test_ISO(const uint8_t *descriptor, part_rec_t *partition)
{
    if (descriptor[0] != 0x01 || !text_at(descriptor, 1, "CD001"))
        return 1;
    partition->upart_type = UP_ISO;
    return 0;
}

// The size and block size when both copies of each agree, else false.
static bool iso_geometry(const uint8_t *descriptor, uint32_t *blocks, uint16_t *block_size)
{
    *blocks = le32_at(descriptor, ISO_VOLUME_SIZE_LE);
    *block_size = le16_at(descriptor, ISO_BLOCK_SIZE_LE);
    return *blocks == be32_at(descriptor, ISO_VOLUME_SIZE_BE) && *block_size == be16_at(descriptor, ISO_BLOCK_SIZE_BE);
}

void set_ISO_info(const uint8_t *descriptor, part_rec_t *partition)
{
    // The 32-character volume identifier is copied with its blank padding removed.
    copy_fixed_text_trimmed(partition->fs_label, sizeof(partition->fs_label), descriptor + ISO_VOLUME_ID, 32);
    uint32_t blocks;
    uint16_t block_size;
    if (iso_geometry(descriptor, &blocks, &block_size)) {
        partition->blocksize = block_size;
        snprintf(partition->info, sizeof(partition->info), "ISO9660 blocksize=%u", partition->blocksize);
    } else {
        // When the two copies disagree, info falls back to "ISO" and blocksize keeps its previous
        // value.
        strcpy(partition->info, "ISO");
    }
}

int check_ISO(disk_dev_t *disk, part_rec_t *partition, int)
{
    uint8_t descriptor[2048];
    if (!disk_read_exact(disk, descriptor, sizeof(descriptor), partition->part_offset + ISO_DESCRIPTOR_OFFSET) ||
        test_ISO(descriptor, partition) != 0)
        return 1;
    set_ISO_info(descriptor, partition);
    return 0;
}

int recover_ISO(disk_dev_t *, const uint8_t *descriptor, part_rec_t *partition, int, int)
{
    if (test_ISO(descriptor, partition) != 0)
        return 1;
    uint32_t blocks;
    uint16_t block_size;
    // Example: 300,000 blocks of 2048 bytes give 614,400,000 bytes. Mismatched copies leave the
    // size 0 rather than guessing.
    partition->part_size =
        iso_geometry(descriptor, &blocks, &block_size) ? static_cast<uint64_t>(blocks) * block_size : 0;
    set_ISO_info(descriptor, partition);
    return 0;
}
