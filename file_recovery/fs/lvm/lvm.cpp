/*
 * Recognises LVM physical volumes of both kinds and fills a partition record from them. test_LVM
 * checks an LVM1 header ("HM", version 1 or 2, then range checks on its fields) in a buffer of at
 * least 1 KiB. test_LVM2 checks the label type and header offset in the sector 512 bytes in. The
 * check functions read those bytes from the disk and only mark the record; the recover functions
 * take the search's buffer and also set size, type codes and, for LVM1, the GUID.
 */
#include "file_recovery/fs/lvm/lvm.h"

#include "file_recovery/disk/log.h"
#include "file_recovery/fs/fs_util.h"
#include "file_recovery/partition/fs_types.h"

#include <cinttypes>
#include <cstring>

// LVM1 physical-volume header fields.
enum : uint32_t {
    LVM_VERSION = 2,
    LVM_PE_ON_DISK_SIZE = 40,
    LVM_PV_UUID = 44,
    LVM_VG_NAME = 172,
    LVM_PV_STATUS = 436,
    LVM_PV_ALLOCATABLE = 440,
    LVM_PV_SIZE = 444, // sectors
    LVM_LV_CUR = 448,
    LVM_PE_SIZE = 452,
    LVM_PE_TOTAL = 456,
    LVM_PE_ALLOCATED = 460,
};

// LVM2 label: where the physical-volume header lies in the sector, and its device
// size after the 32-byte UUID.
enum : uint32_t {
    LVM2_LABEL_OFFSET = 20,
    LVM2_LABEL_TYPE = 24, // "LVM2 001"
    LVM2_LABEL_OFFSET_MAX = 400,
    LVM2_PV_DEVICE_SIZE = 32,
};

// A physical volume has no label; its info is its kind, "LVM" or "LVM2".
static void set_lvm_info(part_rec_t *partition, const char *kind)
{
    partition->fs_label[0] = '\0';
    strcpy(partition->info, kind);
}

// A physical volume found by the search, its size set: the LVM type codes and its info.
static void set_recovered_lvm(part_rec_t *partition, int verbose, const char *kind)
{
    if (verbose > 0)
        log_message(LOG_LEVEL_INFO, "part_size %" PRIu64 "\n", partition->part_size);
    partition->part_type_i386 = 0x8E;
    partition->part_type_sun = 0x8E;
    partition->part_type_gpt = GPT_ENT_TYPE_LINUX_LVM;
    set_lvm_info(partition, kind);
}

int test_LVM(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose)
{
    const uint16_t version = le16_at(buffer, LVM_VERSION);
    // 1 means not this kind and 0 recognised, the convention every test, check and recover here
    // follows.
    if (!text_at(buffer, 0, "HM") || (version != 1 && version != 2))
        return 1;
    if (verbose > 0)
        log_marker_at(disk, partition, "LVM magic value");
    // The extent size must be a multiple of 16 from 16 to 0x2000000, so 8192 passes while 8 or 24
    // fails. The extent count may not exceed a quarter of the on-disk extent area's size, nor fall
    // below the allocated count.
    const uint32_t pe_size = le32_at(buffer, LVM_PE_SIZE);
    const uint32_t pe_total = le32_at(buffer, LVM_PE_TOTAL);
    const uint32_t status = le32_at(buffer, LVM_PV_STATUS);
    const uint32_t allocatable = le32_at(buffer, LVM_PV_ALLOCATABLE);
    // The group name is measured inside its field, never past the buffer.
    if (le32_at(buffer, LVM_PV_SIZE) > 0x80000000u || (status != 0 && status != 1) ||
        (allocatable != 0 && allocatable != 2) || le32_at(buffer, LVM_LV_CUR) > 256 ||
        strnlen(reinterpret_cast<const char *>(buffer + LVM_VG_NAME), 65) > 64 || pe_size % 16 != 0 || pe_size < 16 ||
        pe_size > 0x2000000 || pe_total > le32_at(buffer, LVM_PE_ON_DISK_SIZE) / 4 ||
        pe_total < le32_at(buffer, LVM_PE_ALLOCATED))
        return 1;
    // Reached only when every field is in range, so a rejected buffer leaves upart_type as it was.
    partition->upart_type = UP_LVM;
    return 0;
}

int check_LVM(disk_dev_t *disk, part_rec_t *partition, int verbose)
{
    uint8_t buffer[1024];
    if (!disk_read_exact(disk, buffer, sizeof(buffer), partition->part_offset) ||
        test_LVM(disk, buffer, partition, verbose) != 0)
        return 1;
    set_lvm_info(partition, "LVM");
    return 0;
}

int recover_LVM(disk_dev_t *disk, const uint8_t *buffer, part_rec_t *partition, int verbose, int)
{
    if (test_LVM(disk, buffer, partition, verbose) != 0)
        return 1;
    // The cast comes before the multiply because the test allows up to 0x80000000 sectors, and
    // 0x80000000 × 512 is 1 TiB, past 32 bits.
    partition->part_size = static_cast<uint64_t>(le32_at(buffer, LVM_PV_SIZE)) * disk->sector_size;
    memcpy(partition->part_guid.bytes, buffer + LVM_PV_UUID, 16);
    set_recovered_lvm(partition, verbose, "LVM");
    return 0;
}

int test_LVM2(disk_dev_t *disk, const uint8_t *label, part_rec_t *partition, int verbose)
{
    if (!text_at(label, LVM2_LABEL_TYPE, "LVM2 001"))
        return 1;
    if (verbose > 0)
        log_marker_at(disk, partition, "LVM2 magic value");
    // Bounding the offset at 400 keeps the 64-bit size that recover_LVM2 reads at offset + 32
    // inside the 512-byte label: 400 + 32 + 8 = 440.
    if (le32_at(label, LVM2_LABEL_OFFSET) > LVM2_LABEL_OFFSET_MAX)
        return 1;
    partition->upart_type = UP_LVM2;
    return 0;
}

int check_LVM2(disk_dev_t *disk, part_rec_t *partition, int verbose)
{
    uint8_t label[512];
    // The label sits a fixed 512 bytes in, whatever the disk's sector size.
    if (!disk_read_exact(disk, label, sizeof(label), partition->part_offset + 512) ||
        test_LVM2(disk, label, partition, verbose) != 0)
        return 1;
    set_lvm_info(partition, "LVM2");
    return 0;
}

int check_LVM_or_LVM2(disk_dev_t *disk, part_rec_t *partition, int verbose)
{
    // LVM2 is tried only when the LVM1 check fails.
    return check_LVM(disk, partition, verbose) == 0 ? 0 : check_LVM2(disk, partition, verbose);
}

int recover_LVM2(disk_dev_t *disk, const uint8_t *label, part_rec_t *partition, int verbose, int)
{
    if (test_LVM2(disk, label, partition, verbose) != 0)
        return 1;
    // An offset of 32 read from the label puts the device size at bytes 64 to 71.
    partition->part_size = le64_at(label, le32_at(label, LVM2_LABEL_OFFSET) + LVM2_PV_DEVICE_SIZE);
    set_recovered_lvm(partition, verbose, "LVM2");
    return 0;
}
