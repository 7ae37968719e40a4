// The Apple partition map: a driver descriptor ("ER") in block 0 and one 512-byte map
// entry ("PM") per block from block 1 on, big-endian.
#include "file_recovery/disk/log.h"
#include "file_recovery/disk/screen_buffer.h"
#include "file_recovery/fs/fat/fat.h"
#include "file_recovery/fs/fs_util.h"
#include "file_recovery/fs/hfs/hfs.h"
#include "file_recovery/fs/linux_family.h"
#include "file_recovery/partition/part_list.h"
#include "file_recovery/tables/part_tables.h"

#include <cstring>
#include <vector>

#define MAC_BLOCK_SIZE 512u
#define MAC_MAP_COUNT 4u
#define MAC_START_BLOCK 8u
#define MAC_BLOCKS 12u
#define MAC_NAME 16u
#define MAC_TYPE 48u
#define MAC_TEXT_SIZE 32u
// A map never has more entries than this, whatever block 1 says.
#define MAC_MAX_ENTRIES 65535u

#define MAC_TYPE_UNKNOWN 8u
#define MAC_TYPE_SWAP 130u
#define MAC_TYPE_LINUX 131u

struct mac_type_text_t {
    const char *text;
    uint32_t code;
};

static const mac_type_text_t g_mac_type_texts[] = {
    {"Apple_Driver43", 1},      {"Apple_Driver_ATA", 2}, {"Apple_Driver_IOKit", 3},   {"Apple_Free", 4},
    {"Apple_FWDriver", 5},      {"Apple_partition_map", 6}, {"Apple_Patches", 7},     {"Apple_Bootstrap", 9},
    {"Apple_Driver", 10},       {"Apple_MFS", 11},       {"Apple_PRODOS", 12},        {"DOS_FAT_32", 13},
    {"Apple_Scratch", MAC_TYPE_SWAP}, {"Apple_HFS", 175},
};

static const part_type_name_t g_mac_names[] = {
    {1, "Driver43"},  {2, "Driver_ATA"}, {3, "Driver_IOKit"}, {4, "Free"},   {5, "FWDriver"}, {6, "partition_map"},
    {7, "Patches"},   {8, "Unknown"},    {9, "NewWorld"},     {10, "Driver"}, {11, "MFS"},    {12, "ProDOS"},
    {13, "DOS_FAT_32"}, {130, "Swap"},   {131, "Linux"},      {175, "HFS"},
};

// The fixed-width field holds exactly text: the same bytes, then a NUL or the field's
// end (no terminator is assumed).
static bool field_is(const uint8_t *field, const char *text)
{
    const size_t len = strlen(text);
    return len <= MAC_TEXT_SIZE && memcmp(field, text, len) == 0 && (len == MAC_TEXT_SIZE || field[len] == 0);
}

static uint32_t mac_type_code(const uint8_t *entry)
{
    const uint8_t *type = entry + MAC_TYPE;
    if (field_is(type, "Apple_UNIX_SVR2"))
        return field_is(entry + MAC_NAME, "Swap") || field_is(entry + MAC_NAME, "swap") ? MAC_TYPE_SWAP
                                                                                        : MAC_TYPE_LINUX;
    for (const mac_type_text_t &row : g_mac_type_texts)
        if (field_is(type, row.text))
            return row.code;
    char text[MAC_TEXT_SIZE + 1];
    copy_fixed_text(text, sizeof(text), type, MAC_TEXT_SIZE);
    log_message(LOG_LEVEL_ERROR, "%s\n", text);
    return MAC_TYPE_UNKNOWN;
}

static part_node_t *read_part_mac(disk_dev_t *disk, int verbose, int saveheader)
{
    screen_buffer_reset();
    uint8_t block[MAC_BLOCK_SIZE];
    // A failed read of block 0 ends the read with no list at all, so the caller gets null rather
    // than an empty table.
    if (!disk_read_exact(disk, block, sizeof(block), 0))
        return nullptr;
    // A missing driver descriptor signature is only reported; the walk of the map entries from
    // block 1 still runs.
    if (!text_at(block, 0, "ER"))
        screen_buffer_add("Bad MAC partition, invalid block0 signature\n");
    std::vector<part_rec_t *> found;
    // The walk ends at block 1's entry count, the disk's end, the first block that is
    // not a map entry, or the cap.
    uint64_t entries = 1;
    // entries starts at 1 so that block 1 is always read; its own count then sets the real bound.
    // With a count of 0, block 1 is still kept, and the loop stops before block 2.
    for (uint64_t i = 1; i <= entries && i <= MAC_MAX_ENTRIES; i++) {
        const uint64_t offset = i * MAC_BLOCK_SIZE;
        // The size test comes before the read, so the walk stops at the last whole 512-byte block
        // of the disk. For example, with 1536 bytes on disk, block 3 at offset 1536 is never read.
        if (offset + MAC_BLOCK_SIZE > disk->disk_size || !disk_read_exact(disk, block, sizeof(block), offset))
            break;
        if (!text_at(block, 0, "PM")) {
            screen_buffer_add("read_part_mac: bad DPME signature\n");
            break;
        }
        // Only block 1's entry count is used; the counts in later entries are ignored. With a
        // count of 3, blocks 1 to 3 are read at offsets 512, 1024 and 1536.
        if (i == 1)
            entries = be32_at(block, MAC_MAP_COUNT);
        part_rec_t *p = new_partition(&arch_mac);
        p->order = static_cast<uint32_t>(i);
        p->part_type_mac = mac_type_code(block);
        // The 32-bit block number is widened before the multiply, so even 0xFFFFFFFF blocks times
        // 512 fits in 64 bits.
        p->part_offset = static_cast<uint64_t>(be32_at(block, MAC_START_BLOCK)) * MAC_BLOCK_SIZE;
        p->part_size = static_cast<uint64_t>(be32_at(block, MAC_BLOCKS)) * MAC_BLOCK_SIZE;
        p->status = STATUS_PRIM;
        // The entry is pushed whatever the check finds, so every map entry read appears in the
        // result, in block order.
        part_check_partition(disk, p, verbose, saveheader);
        found.push_back(p);
    }
    // An empty found (block 1 unreadable or unsigned) still builds a list from zero records.
    return partition_list_from(found.data(), found.size(), 0, 1);
}

static int check_part_mac(disk_dev_t *disk, int verbose, part_rec_t *partition, int saveheader)
{
    // Codes 1 to 12 and 130 need no probe and return 0, so no failure is reported for them. The
    // unknown code 8 falls to the last branch, like any code not handled here.
    const uint32_t code = partition->part_type_mac;
    int ret = 0;
    if (code == 13) {
        ret = check_FAT(disk, partition, verbose);
    } else if (code == MAC_TYPE_LINUX) {
        ret = check_linux_family(disk, partition, verbose);
        if (ret != 0)
            screen_buffer_add("No ext2, JFS, Reiser, cramfs or XFS marker\n");
    } else if (code == 175) {
        // HFS is tried only when the HFS+ probe fails, and the result returned is that of the HFS
        // probe.
        ret = check_HFSP(disk, partition, verbose);
        if (ret != 0)
            ret = check_HFS(disk, partition, verbose);
    } else if ((code >= 1 && code <= 12) || code == MAC_TYPE_SWAP) {
        return 0;
    } else {
        part_check_untested(verbose, partition, "check_part_mac", code);
        return 0;
    }
    if (ret != 0)
        part_check_failed(disk, verbose, partition, saveheader, "check_part_mac", code);
    return ret;
}

static uint32_t get_type_code_mac(const part_rec_t *partition)
{
    return partition->part_type_mac;
}

static int set_type_code_mac(part_rec_t *partition, uint32_t code)
{
    // Any code from 1 to 255 is stored, including ones with no name in g_mac_names. Out-of-range
    // codes leave the record untouched and return 1.
    if (code == 0 || code > 255)
        return 1;
    partition->part_type_mac = code;
    return 0;
}

static const char *type_name_mac(const part_rec_t *partition)
{
    return part_type_name_of(g_mac_names, sizeof(g_mac_names) / sizeof(g_mac_names[0]), partition->part_type_mac);
}

static int is_known_type_mac(const part_rec_t *partition)
{
    // Only code 8 counts as unknown; a code with no row in g_mac_names still counts as known.
    return partition->part_type_mac != MAC_TYPE_UNKNOWN ? 1 : 0;
}

// The initialiser is positional: each entry must stay in the slot part_table_t declares for it.
// The two part_toggle_status entries fill two separate slots.
const part_table_t arch_mac = {
    "Mac",
    "partition_mac",
    "                P=Primary  D=Deleted",
    read_part_mac,
    part_write_refused,
    part_order_unchanged,
    nullptr,
    check_part_mac,
    nullptr,
    part_toggle_status,
    part_toggle_status,
    part_test_overlap,
    get_type_code_mac,
    set_type_code_mac,
    part_rebuild_by_overlap,
    nullptr,
    type_name_mac,
    is_known_type_mac,
};
