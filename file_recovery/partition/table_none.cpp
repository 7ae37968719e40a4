// The None format: the whole disk is one partition, typed by what its probes recognise.
#include "file_recovery/fs/exfat.h"
#include "file_recovery/fs/fat.h"
#include "file_recovery/fs/fs_types.h"
#include "file_recovery/fs/fs_util.h"
#include "file_recovery/fs/linux_fs.h"
#include "file_recovery/fs/ntfs_boot.h"
#include "file_recovery/fs/unix_fs.h"
#include "file_recovery/disk/screen_buffer.h"
#include "file_recovery/partition/part_tables.h"
#include "file_recovery/partition/table_none.h"

// Calls the checker for the recognised file-system type and returns its result, nonzero meaning
// the check failed. A type with no checker here, 0 included, falls to default and passes. The
// saveheader argument is not used.
int check_part_none(disk_dev_t *disk, int verbose, part_rec_t *partition, int)
{
    int res;
    switch (partition->upart_type) {
    case UP_BEOS:
        return check_BeFS(disk, partition, verbose);
    case UP_BTRFS:
        return check_btrfs(disk, partition, verbose);
    case UP_CRAMFS:
        return check_cramfs(disk, partition, verbose);
    case UP_EXFAT:
        return check_exFAT(disk, partition, verbose);
    case UP_EXT2:
    case UP_EXT3:
    case UP_EXT4:
        return check_EXT2(disk, partition, verbose);
    case UP_FAT12:
    case UP_FAT16:
    case UP_FAT32:
        return check_FAT(disk, partition, verbose);
    case UP_FATX:
        return check_FATX(disk, partition, verbose);
    case UP_FREEBSD:
        // FreeBSD and OpenBSD share check_BSD and differ only in the last argument passed to it.
        return check_BSD(disk, partition, verbose, 8);
    case UP_GFS2:
        return check_gfs2(disk, partition, verbose);
    case UP_HFS:
        return check_HFS(disk, partition, verbose);
    case UP_HFSP:
    case UP_HFSX:
        return check_HFSP(disk, partition, verbose);
    case UP_HPFS:
        return check_HPFS(disk, partition, verbose);
    case UP_ISO:
        return check_ISO(disk, partition, verbose);
    case UP_JFS:
        return check_JFS(disk, partition, verbose);
    case UP_LINSWAP:
    case UP_LINSWAP2:
    case UP_LINSWAP_8K:
    case UP_LINSWAP2_8K:
    case UP_LINSWAP2_8KBE:
        return check_Linux_SWAP(disk, partition, verbose);
    case UP_LUKS:
        return check_LUKS(disk, partition, verbose);
    case UP_LVM:
        return check_LVM(disk, partition, verbose);
    case UP_LVM2:
        return check_LVM2(disk, partition, verbose);
    case UP_MD:
    case UP_MD1:
        // MD and NTFS are the only types that also put a failure message in the screen buffer;
        // every other checker's result is returned as is.
        res = check_MD(disk, partition, verbose);
        if (res != 0)
            screen_buffer_add("Invalid RAID superblock\n");
        return res;
    case UP_NETWARE:
        return check_netware(disk, partition, verbose);
    case UP_NTFS:
        res = check_NTFS(disk, partition, verbose);
        if (res != 0)
            screen_buffer_add("Invalid NTFS boot\n");
        return res;
    case UP_OPENBSD:
        return check_BSD(disk, partition, verbose, 16);
    case UP_OS2MB:
        return check_OS2MB(disk, partition, verbose);
    case UP_RFS:
    case UP_RFS2:
    case UP_RFS3:
    case UP_RFS4:
        return check_rfs(disk, partition, verbose);
    case UP_SUN:
        return check_sun_i386(disk, partition, verbose);
    case UP_SYSV4:
        return check_sysv(disk, partition, verbose);
    case UP_UFS:
    case UP_UFS2:
    case UP_UFS_LE:
    case UP_UFS2_LE:
        return check_ufs(disk, partition, verbose);
    case UP_VMFS:
        return check_VMFS(disk, partition, verbose);
    case UP_WBFS:
        return check_WBFS(disk, partition, verbose);
    case UP_XFS:
    case UP_XFS2:
    case UP_XFS3:
    case UP_XFS4:
        return check_xfs(disk, partition, verbose);
    case UP_ZFS:
        return check_ZFS(disk, partition, verbose);
    // Unknown or unrecognised types count as valid, so a whole-disk partition with no file system
    // is not rejected here.
    default:
        return 0;
    }
}

// Reads the geometry from FAT boot-sector fields and uses it only when the sector has a boot
// signature, 1 to 63 sectors per track, 1 to 255 heads and a nonzero sector size that is a
// multiple of 512. For example, 63, 255 and 4096 are taken, while a sector size of 520 leaves the
// geometry as the caller set it. It returns 0 in either case.
int get_geometry_from_none(const uint8_t *sector0, int, part_geometry_t *geometry)
{
    const uint32_t secs_track = le16_at(sector0, FAT_BS_SECS_TRACK);
    const uint32_t heads = le16_at(sector0, FAT_BS_HEADS);
    const uint32_t sector_size = le16_at(sector0, FAT_BS_SECTOR_SIZE);
    if (has_boot_signature(sector0) && secs_track >= 1 && secs_track <= 63 && heads >= 1 && heads <= 255 &&
        sector_size != 0 && sector_size % 512 == 0) {
        geometry->sectors_per_head = secs_track;
        geometry->heads_per_cylinder = heads;
        geometry->bytes_per_sector = sector_size;
    }
    return 0;
}

// Used for both prev_status and next_status, so stepping the status of a whole-disk partition has
// no effect.
static void status_unchanged(const disk_dev_t *, part_rec_t *)
{
}

// Every list passes, since there is no table whose layout could be broken.
static int test_structure_none(const part_node_t *)
{
    return 0;
}

// In this format the type code is the file-system type itself, so getting and setting it reads and
// writes upart_type.
static uint32_t get_type_code_none(const part_rec_t *partition)
{
    return partition->upart_type;
}

// Any code is accepted, including 0, and the call never fails.
static int set_type_code_none(part_rec_t *partition, uint32_t code)
{
    partition->upart_type = code;
    return 0;
}

// Rebuilding only marks every partition Primary; offsets and sizes are left alone.
static void rebuild_structure_none(disk_dev_t *, part_node_t *list)
{
    for (part_node_t *node = list; node != nullptr; node = node->next)
        node->part->status = STATUS_PRIM;
}

static const char *type_name_none(const part_rec_t *partition)
{
    return fs_type_name(partition->upart_type);
}

// Every type counts as known here, whether or not fs_type_name has a name for it.
static int has_known_type_none(const part_rec_t *)
{
    return 1;
}

// Has no legend and no table writer, boot-code writer or eraser, and keeps the partition order as
// read.
const part_table_t arch_none = {
    "None",
    "partition_none",
    nullptr,
    read_part_none,
    nullptr, // the whole-disk view has no table to write
    part_order_unchanged,
    get_geometry_from_none,
    check_part_none,
    nullptr,
    status_unchanged,
    status_unchanged,
    test_structure_none,
    get_type_code_none,
    set_type_code_none,
    rebuild_structure_none,
    nullptr,
    type_name_none,
    has_known_type_none,
};
