/*
 * Recognises an exFAT boot sector and turns its fields into partition geometry and cluster
 * positions. test_exFAT gates every other entry point: it checks the boot signature, the "EXFAT
 * " name and the shifts, and only then stamps the type. check_exFAT reads 512 bytes at part_offset
 * and records the block size, while recover_exFAT also fills in type codes, size and superblock
 * placement. The cluster offset and read helpers recheck the shifts themselves, so a sector that
 * was never tested cannot drive an undefined shift.
 */
#include "file_recovery/fs/exfat/exfat.h"

#include "file_recovery/fs/fs_messages.h"
#include "file_recovery/fs/fs_util.h"
#include "file_recovery/partition/fs_types.h"

#include <cstdio>
#include <cstring>

// The shifts size every later read and shift; values the format forbids (sectors of
// 512 B to 4 KiB, clusters up to 32 MiB) would make them undefined.
static bool exfat_shifts_valid(const uint8_t *bs)
{
    const uint32_t sector_shift = bs[EXFAT_BS_SECTOR_SHIFT];
    const uint32_t cluster_shift = bs[EXFAT_BS_CLUSTER_SHIFT];
    // For example, a sector shift of 9 with a cluster shift of 3 gives 4 KiB clusters. The sum is
    // capped at 25 (32 MiB), which keeps the shift on 1u within 32 bits.
    return sector_shift >= 9 && sector_shift <= 12 && sector_shift + cluster_shift <= 25;
}

int test_exFAT(const uint8_t *bs, part_rec_t *partition)
{
    if (!has_boot_signature(bs) || memcmp(bs + EXFAT_BS_NAME, "EXFAT   ", 8) != 0 || !exfat_shifts_valid(bs))
        return 1;
    partition->upart_type = UP_EXFAT;
    return 0;
}

int set_exFAT_info(const uint8_t *bs, part_rec_t *partition)
{
    // The block size is one cluster: shifts 9 and 3 give 1 << 12 = 4096.
    partition->blocksize = 1u << (bs[EXFAT_BS_SECTOR_SHIFT] + bs[EXFAT_BS_CLUSTER_SHIFT]);
    partition->fs_label[0] = '\0';
    set_blocksize_info(partition, "exFAT");
    return 0;
}

int check_exFAT(disk_dev_t *disk, part_rec_t *partition, int)
{
    uint8_t bs[512];
    // Exactly 512 bytes are read, whatever the disk's sector size, which is enough for every field
    // test_exFAT looks at.
    if (!disk_read_exact(disk, bs, sizeof(bs), partition->part_offset) || test_exFAT(bs, partition) != 0)
        return 1;
    set_exFAT_info(bs, partition);
    return 0;
}

int recover_exFAT(disk_dev_t *disk, const uint8_t *bs, part_rec_t *partition, int, int)
{
    if (test_exFAT(bs, partition) != 0)
        return 1;
    const uint32_t sector_shift = bs[EXFAT_BS_SECTOR_SHIFT];
    partition->upart_type = UP_EXFAT;
    partition->sb_primary_offset = 0;
    // This is the 12-sector main boot region in the volume's own sector size: 12 << 9 = 6144
    // bytes.
    partition->sb_size = EXFAT_BOOT_REGION_SECTORS << sector_shift;
    partition->part_type_i386 = 0x07;
    partition->part_type_gpt = GPT_ENT_TYPE_BASIC_DATA;
    // The volume length counts sectors, and it is scaled here by the disk's sector size.
    partition->part_size = le64_at(bs, EXFAT_BS_VOLUME_LENGTH) * disk->sector_size;
    // The copy of the boot region starts 12 sectors after the volume the sector names.
    if (partition->part_offset == (le64_at(bs, EXFAT_BS_PART_OFFSET) + EXFAT_BOOT_REGION_SECTORS) << sector_shift) {
        partition->sb_offset = static_cast<uint64_t>(EXFAT_BOOT_REGION_SECTORS) << sector_shift;
        partition->part_offset -= partition->sb_offset;
    } else {
        partition->sb_offset = 0;
    }
    set_exFAT_info(bs, partition);
    return 0;
}

uint64_t exfat_cluster_offset(const uint8_t *bs, uint32_t cluster)
{
    if (!exfat_shifts_valid(bs))
        return UINT64_MAX;
    // The cluster heap begins with cluster 2. Cluster 5 with a cluster shift of 3 and the heap at
    // sector 2048 gives (3 << 3) + 2048 = 2072 sectors, which is 1060864 bytes at shift 9.
    const uint64_t sector = (static_cast<uint64_t>(cluster - 2) << bs[EXFAT_BS_CLUSTER_SHIFT]) +
                            le32_at(bs, EXFAT_BS_CLUSTER_HEAP);
    return sector << bs[EXFAT_BS_SECTOR_SHIFT];
}

int32_t exfat_read_cluster(disk_dev_t *disk, const part_rec_t *partition, const uint8_t *bs, void *buffer,
                           uint32_t cluster)
{
    if (!exfat_shifts_valid(bs))
        return -1;
    const uint32_t size = 1u << (bs[EXFAT_BS_SECTOR_SHIFT] + bs[EXFAT_BS_CLUSTER_SHIFT]);
    // The offset is relative to the partition, so part_offset is added to it. A short read comes
    // back as pread's own count for the caller to judge.
    return disk->pread(disk, buffer, size, partition->part_offset + exfat_cluster_offset(bs, cluster));
}
