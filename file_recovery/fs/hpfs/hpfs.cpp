/*
 * Recognises an HPFS boot sector by its 0x55AA signature and "IBM" at byte 3, and takes the
 * volume's size from the sector itself. check_HPFS reads the first sector at the partition's
 * offset and logs the record when the test fails. recover_HPFS tests the caller's buffer and then
 * writes the table type codes and clears the label and info.
 */
#include "file_recovery/fs/hpfs/hpfs.h"

#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/fs/fs_messages.h"
#include "file_recovery/fs/fs_util.h"
#include "file_recovery/partition/fs_types.h"
#include "file_recovery/partition/part_line.h"

#include <algorithm>
#include <cstdlib>

int test_HPFS(disk_dev_t *disk, const uint8_t *bs, part_rec_t *partition, int verbose)
{
    if (!has_boot_signature(bs) || !text_at(bs, 3, "IBM"))
        return 1;
    if (verbose > 0)
        log_marker_at(disk, partition, "HPFS maybe");
    partition->upart_type = UP_HPFS;
    // A zero 16-bit count at 19 means the 32-bit count at 32 holds it. For example, 0 and 204,800
    // sectors of 512 bytes give 104,857,600 bytes.
    const uint16_t sectors16 = le16_at(bs, 19);
    const uint64_t sectors = sectors16 != 0 ? sectors16 : le32_at(bs, 32);
    partition->part_size = sectors * le16_at(bs, 11);
    return 0;
}

int check_HPFS(disk_dev_t *disk, part_rec_t *partition, int verbose)
{
    // At least 512 bytes, so bytes 510 and 511, read by has_boot_signature, lie inside the buffer
    // even on a smaller sector.
    auto *bs = static_cast<uint8_t *>(zalloc_or_die(std::max<uint32_t>(disk->sector_size, 512)));
    int res = 1;
    if (!disk_read_exact(disk, bs, disk->sector_size, partition->part_offset)) {
        screen_and_log(LOG_LEVEL_ERROR, "check_HPFS: Read error\n");
    } else if (test_HPFS(disk, bs, partition, verbose) == 0) {
        res = 0;
    } else if (verbose > 0) {
        log_message(LOG_LEVEL_ERROR, "\n\ntest_HPFS()\n");
        log_partition_line(disk, partition);
    }
    // Freed on every path, including the read error.
    free(bs);
    return res;
}

int recover_HPFS(disk_dev_t *disk, const uint8_t *bs, part_rec_t *partition, int verbose, int)
{
    if (test_HPFS(disk, bs, partition, verbose) != 0)
        return 1;
    partition->part_type_i386 = 0x07;
    partition->part_type_gpt = GPT_ENT_TYPE_HFS;
    partition->fs_label[0] = '\0';
    partition->info[0] = '\0';
    return 0;
}
