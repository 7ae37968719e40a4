#include "file_recovery/fs/swap/swap.h"

#include "file_recovery/fs/fs_util.h"
#include "file_recovery/partition/fs_types.h"

#include <cstdio>

// New-format header, after the boot block: version, then the last page's number.
enum : uint32_t {
    SWAP_VERSION = 1024,
    SWAP_LAST_PAGE = 1028,
};

// The signature closes the first page: "SWAP-SPACE" (old) or "SWAPSPACE2" (new).
static uint32_t swap_signature(const uint8_t *buffer, uint32_t at, uint32_t old_type, uint32_t new_type)
{
    if (!text_at(buffer, at, "SWAP"))
        return UP_UNK;
    if (text_at(buffer, at + 4, "-SPACE"))
        return old_type;
    if (text_at(buffer, at + 4, "SPACE2"))
        return new_type;
    return UP_UNK;
}

int test_swap(const uint8_t *buffer, part_rec_t *partition)
{
    uint32_t type = swap_signature(buffer, 4096 - 10, UP_LINSWAP, UP_LINSWAP2);
    if (type == UP_UNK) {
        type = swap_signature(buffer, 8192 - 10, UP_LINSWAP_8K, UP_LINSWAP2_8K);
        // Written by a big-endian machine: the version reads byte-swapped.
        const uint32_t version = le32_at(buffer, SWAP_VERSION);
        if (type == UP_LINSWAP2_8K && version > __builtin_bswap32(version))
            type = UP_LINSWAP2_8KBE;
    }
    if (type == UP_UNK)
        return 1;
    partition->upart_type = type;
    return 0;
}

static uint32_t swap_field(const uint8_t *buffer, uint32_t off, uint32_t type)
{
    const uint32_t value = le32_at(buffer, off);
    return type == UP_LINSWAP2_8KBE ? __builtin_bswap32(value) : value;
}

static uint32_t swap_page_size(uint32_t type)
{
    return type == UP_LINSWAP || type == UP_LINSWAP2 ? 4096 : 8192;
}

void set_swap_info(const uint8_t *buffer, part_rec_t *partition)
{
    const uint32_t type = partition->upart_type;
    partition->blocksize = swap_page_size(type);
    partition->fs_label[0] = '\0';
    // The old format has no header: its version is 0.
    if (type == UP_LINSWAP || type == UP_LINSWAP_8K)
        snprintf(partition->info, sizeof(partition->info), "SWAP version %u, pagesize=%u", 0u, partition->blocksize);
    else
        snprintf(partition->info, sizeof(partition->info), "SWAP2 version %u, pagesize=%u",
                 swap_field(buffer, SWAP_VERSION, type), partition->blocksize);
}

int check_Linux_SWAP(disk_dev_t *disk, part_rec_t *partition, int)
{
    uint8_t buffer[SWAP_AREA_HEAD];
    if (!disk_read_exact(disk, buffer, sizeof(buffer), partition->part_offset) || test_swap(buffer, partition) != 0)
        return 1;
    set_swap_info(buffer, partition);
    return 0;
}

// Old format: the first page is a bitmap of the usable pages, ending before the
// signature; the area ends after the last page marked.
static uint64_t old_swap_size(const uint8_t *buffer, uint32_t page_size)
{
    const uint32_t bitmap_end = page_size - 10;
    for (uint32_t i = bitmap_end; i-- > 0;) {
        if (buffer[i] != 0)
            return (static_cast<uint64_t>(i) * 8 + (31 - __builtin_clz(buffer[i])) + 1) * page_size;
    }
    return 0;
}

int recover_swap(disk_dev_t *, const uint8_t *buffer, part_rec_t *partition, int, int)
{
    if (test_swap(buffer, partition) != 0)
        return 1;
    const uint32_t type = partition->upart_type;
    const uint32_t page_size = swap_page_size(type);
    if (type == UP_LINSWAP || type == UP_LINSWAP_8K) {
        partition->part_size = old_swap_size(buffer, page_size);
    } else {
        // Pages 0 (the header) to the last page, inclusive.
        partition->part_size = (static_cast<uint64_t>(swap_field(buffer, SWAP_LAST_PAGE, type)) + 1) * page_size;
    }
    partition->part_type_i386 = 0x82;
    partition->part_type_mac = 0x82;
    partition->part_type_sun = 0x82;
    partition->part_type_gpt = GPT_ENT_TYPE_LINUX_SWAP;
    set_swap_info(buffer, partition);
    return 0;
}
