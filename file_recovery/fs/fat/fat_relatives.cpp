// OS/2 Multiboot (a FAT boot sector marked "FAT     ") and FATX.
#include "file_recovery/fs/fat/fat.h"

#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/fs/fs_messages.h"
#include "file_recovery/fs/fs_util.h"
#include "file_recovery/partition/fs_types.h"
#include "file_recovery/partition/part_line.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Returns 0 and sets upart_type when the file-system type field reads "FAT     ". Otherwise it
// returns 1 and leaves the partition as it was. With verbose or dump set it logs the CHS position,
// and dump also prints the 512 bytes.
int test_OS2MB(disk_dev_t *disk, const uint8_t *bs, part_rec_t *partition, int verbose, int dump)
{
    if (memcmp(bs + FAT_BS_FS_TYPE, "FAT     ", 8) != 0)
        return 1;
    partition->upart_type = UP_OS2MB;
    if (verbose || dump) {
        const chs_t at = partition_chs(disk, partition);
        log_message(LOG_LEVEL_INFO, "OS2MB at %u/%u/%u\n", at.cylinder, at.head, at.sector);
    }
    if (dump)
        dump_hex(bs, 512);
    return 0;
}

int check_OS2MB(disk_dev_t *disk, part_rec_t *partition, int verbose)
{
    // The buffer is at least 512 bytes because boot-sector offsets are read from it even when the
    // sector is smaller. Only sector_size bytes are read, and the rest stays zero.
    auto *buffer = static_cast<uint8_t *>(zalloc_or_die(std::max<uint32_t>(disk->sector_size, 512)));
    if (!disk_read_exact(disk, buffer, disk->sector_size, partition->part_offset)) {
        screen_and_log(LOG_LEVEL_ERROR, "check_OS2MB: Read error\n");
        free(buffer);
        return 1;
    }
    int res = 1;
    if (has_boot_signature(buffer) && test_OS2MB(disk, buffer, partition, verbose, 0) == 0) {
        res = 0;
    } else if (verbose) {
        log_message(LOG_LEVEL_ERROR, "\n\ntest_OS2MB()\n");
        log_partition_line(disk, partition);
    }
    free(buffer);
    return res;
}

int recover_OS2MB(disk_dev_t *disk, const uint8_t *bs, part_rec_t *partition, int verbose, int)
{
    if (test_OS2MB(disk, bs, partition, verbose, 0) != 0)
        return 1;
    partition->part_type_i386 = 0x0A;
    // The size is the bytes of one cylinder: heads times sectors per head times sector size. For
    // example, 255 * 63 * 512 = 8225280.
    partition->part_size =
        static_cast<uint64_t>(disk->heads_per_cylinder) * disk->sectors_per_head * disk->sector_size;
    partition->fs_label[0] = '\0';
    partition->info[0] = '\0';
    return 0;
}

int test_FATX(const uint8_t *buffer, part_rec_t *partition)
{
    if (memcmp(buffer, "FATX", 4) != 0)
        return 1;
    partition->upart_type = UP_FATX;
    return 0;
}

int check_FATX(disk_dev_t *disk, part_rec_t *partition, int)
{
    uint8_t buffer[4096];
    // A failed read and a missing "FATX" magic both return 1, and the partition is left untouched.
    if (!disk_read_exact(disk, buffer, sizeof(buffer), partition->part_offset) || test_FATX(buffer, partition) != 0)
        return 1;
    partition->fs_label[0] = '\0';
    strcpy(partition->info, "FATX");
    return 0;
}

int recover_FATX(disk_dev_t *, const uint8_t *buffer, part_rec_t *partition, int, int)
{
    if (test_FATX(buffer, partition) != 0)
        return 1;
    partition->part_type_xbox = 1;
    // The 32-bit value at byte 8 counts 512-byte units, so 1000 gives 512000 bytes.
    partition->part_size = static_cast<uint64_t>(le32_at(buffer, 8)) * 512;
    partition->fs_label[0] = '\0';
    strcpy(partition->info, "FATX");
    return 0;
}
