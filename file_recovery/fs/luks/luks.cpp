/*
 * Recognises a LUKS header by its six-byte magic at the start of the volume. check_LUKS reads the
 * first 512 bytes and only writes the type and info. recover_LUKS also sizes a version 1 volume
 * from its payload offset, for example 4096 sectors of 512 bytes is 2,097,152 bytes. It then sets
 * the Linux type codes and copies bytes from the UUID field into part_guid.
 */
#include "file_recovery/fs/luks/luks.h"

#include "file_recovery/fs/fs_util.h"
#include "file_recovery/fs/linux_family.h"
#include "file_recovery/partition/fs_types.h"

#include <cstdio>
#include <cstring>

enum : uint32_t {
    LUKS_VERSION = 6,         // big-endian 16 bits
    LUKS1_PAYLOAD_OFFSET = 104, // big-endian, in sectors
    LUKS_UUID = 168,          // text
};

static int test_LUKS(const uint8_t *header)
{
    // All six bytes must match, including the two after the text.
    return memcmp(header, "LUKS\xBA\xBE", 6) == 0 ? 0 : 1;
}

static void set_LUKS_info(const uint8_t *header, part_rec_t *partition)
{
    partition->upart_type = UP_LUKS;
    // The info text depends on part_size, which check_LUKS never sets, so there it reflects
    // whatever the record already held.
    snprintf(partition->info, sizeof(partition->info), partition->part_size != 0 ? "LUKS %u" : "LUKS %u (Data size unknown)",
             be16_at(header, LUKS_VERSION));
}

int check_LUKS(disk_dev_t *disk, part_rec_t *partition, int)
{
    uint8_t header[512];
    if (!disk_read_exact(disk, header, sizeof(header), partition->part_offset) || test_LUKS(header) != 0)
        return 1;
    set_LUKS_info(header, partition);
    return 0;
}

int recover_LUKS(disk_dev_t *disk, const uint8_t *header, part_rec_t *partition, int, int)
{
    if (test_LUKS(header) != 0)
        return 1;
    // A null record gets only the yes or no answer.
    if (partition == nullptr)
        return 0;
    // Only a version 1 header has the payload offset there; a version 2 header holds
    // its salt at those bytes and gives no size.
    partition->part_size = be16_at(header, LUKS_VERSION) == 1
                               ? static_cast<uint64_t>(be32_at(header, LUKS1_PAYLOAD_OFFSET)) * disk->sector_size
                               : 0;
    set_linux_type_codes(partition);
    partition->blocksize = 0;
    partition->sb_primary_offset = 0;
    partition->sb_offset = 0;
    // The UUID field is text; its first 16 bytes are copied as they stand, not parsed.
    memcpy(partition->part_guid.bytes, header + LUKS_UUID, 16);
    set_LUKS_info(header, partition);
    return 0;
}
