// The Intel (MBR) format record and its small operations: type names and codes, the
// status cycle, numbering, and the position rule behind both.
#include "file_recovery/tables/table_i386.h"

#include "file_recovery/disk/log.h"
#include "file_recovery/tables/part_tables.h"

struct i386_type_name_t {
    uint8_t type;
    const char *name;
};

// The table is searched linearly and the first matching row wins. A code with no row, such as
// 0x08, has no name.
static const i386_type_name_t g_type_names[] = {
    {0x00, "No partition"},
    {0x01, "FAT12"},
    {0x02, "XENIX root"},
    {0x03, "XENIX /usr"},
    {0x04, "FAT16 <32M"},
    {0x05, "extended"},
    {0x06, "FAT16 >32M"},
    {0x07, "HPFS - NTFS"},
    {0x09, "AIX data"},
    {0x0A, "OS/2 Boot Manager"},
    {0x0B, "FAT32"},
    {0x0C, "FAT32 LBA"},
    {0x0E, "FAT16 LBA"},
    {0x0F, "extended LBA"},
    {0x10, "OPUS"},
    {0x11, "hid. FAT12"},
    {0x12, "Compaq Diagnostics"},
    {0x14, "hid. FAT16 <32M"},
    {0x16, "hid. FAT16 >32M"},
    {0x17, "hid. HPFS/NTFS"},
    {0x18, "AST swap"},
    {0x19, "Willowtech Photon"},
    {0x1B, "hid. FAT32"},
    {0x1C, "hid. FAT32 LBA"},
    {0x1E, "hid. FAT16 LBA"},
    {0x20, "Willowsoft OFS1"},
    {0x24, "NEC MS-DOS 3.x"},
    {0x27, "Windows RE(store)"},
    {0x38, "Theos"},
    {0x3C, "PMagic recovery"},
    {0x40, "VENIX 80286"},
    {0x41, "PPC PReP Boot"},
    {0x42, "W2K Dynamic/SFS"},
    {0x50, "OnTrack DM RO"},
    {0x51, "OnTrack DM RW-NOVEL"},
    {0x52, "CP/M-Microport V/386"},
    {0x53, "OnTrack DM WO ???"},
    {0x54, "OnTrack DM DDO"},
    {0x55, "EZ-Drive"},
    {0x56, "GoldenBow VFeature"},
    {0x61, "SpeedStor"},
    {0x63, "Unixware, HURD, SCO"},
    {0x64, "NetWare 286"},
    {0x65, "NetWare 3.11+"},
    {0x67, "Novell"},
    {0x68, "Novell"},
    {0x69, "Novell"},
    {0x70, "DiskSecure MB"},
    {0x75, "PC/IX"},
    {0x80, "Minix v1.1-1.4a"},
    {0x81, "Minix / old Linux"},
    {0x82, "Linux Swap"},
    {0x83, "Linux"},
    {0x85, "Linux extended"},
    {0x86, "NT FAT16 V/S set"},
    {0x87, "HPFS FT mirror-V/S set"},
    {0x8E, "Linux LVM"},
    {0x93, "Amoeba"},
    {0x94, "Amoeba bad block"},
    {0xA0, "NoteBIOS save2disk"},
    {0xA5, "FreeBSD"},
    {0xA6, "OpenBSD"},
    {0xA8, "Darwin UFS"},
    {0xA9, "NetBSD"},
    {0xAB, "Darwin boot"},
    {0xAF, "HFS"},
    {0xB7, "BSDI"},
    {0xB8, "BSDI swap"},
    {0xBC, "Acronis"},
    {0xBE, "Solaris boot"},
    {0xBF, "Solaris"},
    {0xC1, "secured FAT12"},
    {0xC4, "secured FAT16"},
    {0xC6, "sec. Huge-bad FAT16"},
    {0xC7, "Syrinx Boot-bad NTFS"},
    {0xD8, "CP/M-86"},
    {0xDB, "CP/M"},
    {0xDE, "Dell Utility"},
    {0xE1, "SpeedStor FAT12 ext"},
    {0xE3, "DOS RO"},
    {0xE4, "SpeedStor FAT16 ext"},
    {0xEB, "BeFS"},
    {0xEE, "EFI GPT"},
    {0xEF, "EFI (FAT-12/16/32)"},
    {0xF0, "Linux/PA-RISC boot"},
    {0xF1, "Storage Dimensions"},
    {0xF2, "DOS secondary"},
    {0xF4, "SpeedStor"},
    {0xFB, "VMFS"},
    {0xFD, "Linux RAID"},
    {0xFE, "LANstep"},
    {0xFF, "Xenix bad block"},
};

const char *i386_type_name(uint32_t type)
{
    for (const i386_type_name_t &row : g_type_names)
        if (row.type == type)
            return row.name;
    return nullptr;
}

int is_extended_i386(uint32_t type)
{
    return type == 0x05 || type == 0x0F || type == 0x85 ? 1 : 0;
}

// Starting positions at C/H/S 0/1/1 and at 2/0/1 give 0, while 5/1/1 gives 1.
int i386_may_be_logical(const disk_dev_t *disk, const part_rec_t *partition)
{
    const uint32_t head = offset_to_head(disk, partition->part_offset);
    if (head == 0)
        return 0;
    return offset_to_cylinder(disk, partition->part_offset) == 0 && head == 1 &&
                   offset_to_sector(disk, partition->part_offset) == 1
               ? 0
               : 1;
}

// Primaries and extended partitions share one counter from 1, and logicals count from 5. For
// example, the list P, E, L, L is numbered 1, 2, 5, 6. Any other status, deleted included, is
// logged at fatal level and keeps its order.
static part_node_t *init_part_order_i386(const disk_dev_t *, part_node_t *list)
{
    uint32_t primary = 1;
    uint32_t logical = 5;
    for (part_node_t *node = list; node != nullptr; node = node->next) {
        part_rec_t *p = node->part;
        switch (p->status) {
        case STATUS_LOG:
            p->order = logical++;
            break;
        case STATUS_PRIM:
        case STATUS_PRIM_BOOT:
        case STATUS_EXT:
            p->order = primary++;
            break;
        default:
            log_message(LOG_LEVEL_FATAL, "init_part_order_i386: severe error\n");
            break;
        }
    }
    return list;
}

// The cycle runs D → P → * → L (only where a logical start is allowed, otherwise D) → D. An
// extended partition steps to *.
static void next_status_i386(const disk_dev_t *disk, part_rec_t *partition)
{
    switch (partition->status) {
    case STATUS_DELETED:
        partition->status = STATUS_PRIM;
        break;
    case STATUS_PRIM:
        partition->status = STATUS_PRIM_BOOT;
        break;
    case STATUS_PRIM_BOOT:
        partition->status = i386_may_be_logical(disk, partition) ? STATUS_LOG : STATUS_DELETED;
        break;
    case STATUS_LOG:
        partition->status = STATUS_DELETED;
        break;
    case STATUS_EXT:
    case STATUS_EXT_IN_EXT:
        partition->status = STATUS_PRIM_BOOT;
        break;
    default:
        break;
    }
}

// This walks the next_status_i386 cycle backwards. A deleted partition goes to L where allowed,
// otherwise to *. Extended partitions go straight to D.
static void prev_status_i386(const disk_dev_t *disk, part_rec_t *partition)
{
    switch (partition->status) {
    case STATUS_DELETED:
        partition->status = i386_may_be_logical(disk, partition) ? STATUS_LOG : STATUS_PRIM_BOOT;
        break;
    case STATUS_PRIM_BOOT:
        partition->status = STATUS_PRIM;
        break;
    case STATUS_LOG:
        partition->status = STATUS_PRIM_BOOT;
        break;
    case STATUS_PRIM:
    case STATUS_EXT:
    case STATUS_EXT_IN_EXT:
        partition->status = STATUS_DELETED;
        break;
    default:
        break;
    }
}

static uint32_t get_type_code_i386(const part_rec_t *partition)
{
    return partition->part_type_i386;
}

// An extended type is the table's own structure, never a partition's chosen type.
static int set_type_code_i386(part_rec_t *partition, uint32_t code)
{
    // For example, 0x83 is accepted, while 0, 256 and 0x05 are refused with 1 and leave the type
    // unchanged.
    if (code == 0 || code > 255 || is_extended_i386(code))
        return 1;
    partition->part_type_i386 = code;
    return 0;
}

static const char *type_name_i386(const part_rec_t *partition)
{
    return i386_type_name(partition->part_type_i386);
}

static int is_known_type_i386(const part_rec_t *partition)
{
    // Codes 0 and 255 count as unknown; every other byte value counts as known, named or not.
    return partition->part_type_i386 != 0 && partition->part_type_i386 != 255 ? 1 : 0;
}

static void rebuild_structure_i386(disk_dev_t *disk, part_node_t *list)
{
    // Same rebuild as rebuild_structure_i386_verbose, with verbose output off.
    rebuild_structure_i386_verbose(disk, list, 0);
}

// Slots are positional and follow the same order as arch_humax. The fourth and fifth slots are the
// geometry reader and the file-system check.
const part_table_t arch_i386 = {
    "Intel",
    "partition_i386",
    "*=Primary bootable  P=Primary  L=Logical  E=Extended  D=Deleted",
    read_part_i386,
    write_part_i386,
    init_part_order_i386,
    get_geometry_from_i386mbr,
    check_part_i386,
    write_boot_code_i386,
    prev_status_i386,
    next_status_i386,
    test_structure_i386,
    get_type_code_i386,
    set_type_code_i386,
    rebuild_structure_i386,
    erase_table_i386,
    type_name_i386,
    is_known_type_i386,
};
