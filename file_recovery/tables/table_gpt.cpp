// The EFI GPT format record: type names, the file-system check by type GUID, numbering.
#include "file_recovery/tables/table_gpt.h"

#include "file_recovery/disk/log.h"
#include "file_recovery/disk/screen_buffer.h"
#include "file_recovery/fs/exfat/exfat.h"
#include "file_recovery/fs/fat/fat.h"
#include "file_recovery/fs/hfs/hfs.h"
#include "file_recovery/fs/linux_family.h"
#include "file_recovery/fs/lvm/lvm.h"
#include "file_recovery/fs/md/md.h"
#include "file_recovery/fs/ntfs/ntfs.h"
#include "file_recovery/partition/part_line.h"
#include "file_recovery/partition/part_logs.h"
#include "file_recovery/partition/part_predicates.h"
#include "file_recovery/tables/part_tables.h"

namespace {

// Turns one hex digit of either case into its value. Digits are offset from '0'; letters are
// lowered with |0x20 and then offset from 'a'. Expects only hex digits.
constexpr uint8_t hex_digit(char c)
{
    return static_cast<uint8_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
}

// Two digits at text[at] and text[at+1], the first as the high nibble.
constexpr uint8_t hex_byte(const char *text, int at)
{
    return static_cast<uint8_t>(hex_digit(text[at]) << 4 | hex_digit(text[at + 1]));
}

// "AABBCCDD-EEFF-GGHH-IIJJ-KKLLMMNNOOPP" in the on-disk order: the first three groups
// little-endian, the rest as written.
constexpr guid_t guid(const char *text)
{
    guid_t g{};
    // at[i] is where byte i's two digits start in the 36-character text. The first three groups
    // are read backwards, and the dashes at 8, 13, 18 and 23 are skipped. Example:
    // "C12A7328-F81F-11D2-…" gives bytes 28 73 2A C1, then 1F F8, then D2 11, then the rest in
    // written order from position 19.
    constexpr int at[16] = {6, 4, 2, 0, 11, 9, 16, 14, 19, 21, 24, 26, 28, 30, 32, 34};
    for (int i = 0; i < 16; i++)
        g.bytes[i] = hex_byte(text, at[i]);
    return g;
}

struct gpt_type_t {
    guid_t type;
    const char *name;
};

// Built at compile time. gpt_type_name returns the first row whose type matches, so order matters
// only for a repeated GUID.
constexpr gpt_type_t g_gpt_types[] = {
    {guid("C12A7328-F81F-11D2-BA4B-00A0C93EC93B"), "EFI System"},
    {guid("024DEE41-33E7-11D3-9D69-0008C781F39F"), "MBR"},
    {guid("516E7CB4-6ECF-11D6-8FF8-00022D09712B"), "FreeBSD"},
    {guid("516E7CB5-6ECF-11D6-8FF8-00022D09712B"), "FreeBSD Swap"},
    {guid("516E7CB6-6ECF-11D6-8FF8-00022D09712B"), "FreeBSD UFS"},
    {guid("516E7CB8-6ECF-11D6-8FF8-00022D09712B"), "FreeBSD Vinum"},
    {guid("0516E7CB-6ECF-11D6-8FF8-00022D09712B"), "FreeBSD ZFS"},
    {guid("E3C9E316-0B5C-4DB8-817D-F92DF00215AE"), "MS Reserved"},
    {guid("EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"), "MS Data"},
    {guid("5808C8AA-7E8F-42E0-85D2-E1E90434CFB3"), "MS LDM MetaData"},
    {guid("AF9B60A0-1431-4F62-BC68-3311714A69AD"), "MS LDM Data"},
    {guid("A19D880F-05FC-4D3B-A006-743F0F84911E"), "Linux Raid"},
    {guid("0657FD6D-A4AB-43C4-84E5-0933C84B4F4F"), "Linux Swap"},
    {guid("E6D6D379-F507-44C2-A23C-238F2A3DF928"), "Linux LVM"},
    {guid("8DA63339-0007-60C0-C436-083AC8230908"), "Linux Reserved"},
    {guid("75894C1E-3AEB-11D3-B7C1-7B03A0000000"), "HPUX Data"},
    {guid("E2A1E728-32E3-11D6-A682-7B03A0000000"), "HPUX Service"},
    {guid("48465300-0000-11AA-AA11-00306543ECAC"), "Mac HFS"},
    {guid("55465300-0000-11AA-AA11-00306543ECAC"), "Mac UFS"},
    {guid("52414944-0000-11AA-AA11-00306543ECAC"), "Mac Raid"},
    {guid("52414944-5F4F-11AA-AA11-00306543ECAC"), "Mac Raid (Offline)"},
    {guid("426F6F74-0000-11AA-AA11-00306543ECAC"), "Mac Boot"},
    {guid("4C616265-6C00-11AA-AA11-00306543ECAC"), "Mac Label"},
    {guid("5265636F-7665-11AA-AA11-00306543ECAC"), "Mac TV Recovery"},
    {guid("6A82CB45-1DD2-11B2-99A6-080020736631"), "Solaris /boot"},
    {guid("6A85CF4D-1DD2-11B2-99A6-080020736631"), "Solaris /"},
    {guid("6A87C46F-1DD2-11B2-99A6-080020736631"), "Solaris Swap"},
    {guid("6A8B642B-1DD2-11B2-99A6-080020736631"), "Solaris Backup"},
    {guid("6A898CC3-1DD2-11B2-99A6-080020736631"), "Solaris /usr"},
    {guid("6A8EF2E9-1DD2-11B2-99A6-080020736631"), "Solaris /var"},
    {guid("6A90BA39-1DD2-11B2-99A6-080020736631"), "Solaris /home"},
    {guid("6A9283A5-1DD2-11B2-99A6-080020736631"), "Solaris EFI Alt."},
    {guid("6A945A3B-1DD2-11B2-99A6-080020736631"), "Solaris Reserved1"},
    {guid("6A9630D1-1DD2-11B2-99A6-080020736631"), "Solaris Reserved2"},
    {guid("6A980767-1DD2-11B2-99A6-080020736631"), "Solaris Reserved3"},
    {guid("6A96237F-1DD2-11B2-99A6-080020736631"), "Solaris Reserved4"},
    {guid("6A8D2AC7-1DD2-11B2-99A6-080020736631"), "Solaris Reserved5"},
};

// The only types check_by_type examines; every other table type passes without a check.
constexpr guid_t GUID_BASIC_DATA = guid("EBD0A0A2-B9E5-4433-87C0-68B6B72699C7");
constexpr guid_t GUID_MS_RESERVED = guid("E3C9E316-0B5C-4DB8-817D-F92DF00215AE");
constexpr guid_t GUID_LINUX_RAID = guid("A19D880F-05FC-4D3B-A006-743F0F84911E");
constexpr guid_t GUID_LINUX_LVM = guid("E6D6D379-F507-44C2-A23C-238F2A3DF928");
constexpr guid_t GUID_MAC_HFS = guid("48465300-0000-11AA-AA11-00306543ECAC");

// True only when all 16 bytes are zero; such a type counts as unknown and gets no number.
bool guid_zero(const guid_t &g)
{
    for (uint8_t b : g.bytes)
        if (b != 0)
            return false;
    return true;
}

bool is_type(const part_rec_t *partition, const guid_t &type)
{
    return guid_compare(&partition->part_type_gpt, &type) == 0;
}

// The check the type GUID promises, with its text when nothing is recognised; 0 for a
// type without a check.
int check_by_type(disk_dev_t *disk, int verbose, part_rec_t *partition)
{
    int ret = 0;
    // Each next check runs only while the earlier ones failed, so the first that returns 0 ends
    // the chain. The screen text is added only when all of them have failed.
    if (is_type(partition, GUID_BASIC_DATA) || is_type(partition, GUID_MS_RESERVED)) {
        ret = check_FAT(disk, partition, verbose);
        if (ret != 0)
            ret = check_exFAT(disk, partition, verbose);
        if (ret != 0)
            ret = check_NTFS(disk, partition, verbose);
        if (ret != 0)
            ret = check_linux_family(disk, partition, verbose);
        if (ret != 0)
            screen_buffer_add("No FAT, NTFS, ext2, JFS, Reiser, cramfs or XFS marker\n");
    } else if (is_type(partition, GUID_LINUX_RAID)) {
        ret = check_MD(disk, partition, verbose);
        if (ret != 0)
            screen_buffer_add("Invalid RAID superblock\n");
    } else if (is_type(partition, GUID_LINUX_LVM)) {
        ret = check_LVM_or_LVM2(disk, partition, verbose);
        if (ret != 0)
            screen_buffer_add("No LVM or LVM2 structure\n");
    } else if (is_type(partition, GUID_MAC_HFS)) {
        ret = check_HFS(disk, partition, verbose);
        if (ret != 0)
            ret = check_HFSP(disk, partition, verbose);
        if (ret != 0)
            screen_buffer_add("No HFS or HFS+ structure\n");
    }
    // A type outside these four branches leaves ret at 0 and so passes.
    return ret;
}

} // namespace

const char *gpt_type_name(const guid_t *type)
{
    // Linear search through the table; null when the GUID has no row.
    for (const gpt_type_t &row : g_gpt_types)
        if (guid_compare(&row.type, type) == 0)
            return row.name;
    return nullptr;
}

// The recognisers' own messages stay out of the log while they run.
int check_part_gpt(disk_dev_t *disk, int verbose, part_rec_t *partition, int saveheader)
{
    // The mask is 0 only around the checks and is restored before the failure report, so that
    // report is still logged.
    const uint32_t old_mask = set_log_mask(0);
    const int ret = check_by_type(disk, verbose, partition);
    set_log_mask(old_mask);
    // On failure, the log gets the message and the partition line, and the screen buffer gets the
    // line. The header is saved only for a positive saveheader. On success nothing is added here.
    if (ret != 0) {
        log_message(LOG_LEVEL_ERROR, "check_part_gpt failed for partition\n");
        log_partition_line(disk, partition);
        screen_buffer_add("%s\n", format_partition_line(disk, partition));
        if (saveheader > 0)
            save_header(disk, partition, verbose);
    }
    return ret;
}

static part_node_t *init_part_order_gpt(const disk_dev_t *, part_node_t *list)
{
    // Numbers run from 1 without gaps over entries that have a nonzero size and a nonzero type;
    // the others keep whatever order they had. Example: used, zero-type, used gives 1, unchanged,
    // 2.
    uint32_t order = 1;
    for (part_node_t *node = list; node != nullptr; node = node->next)
        if (node->part->part_size != 0 && !guid_zero(node->part->part_type_gpt))
            node->part->order = order++;
    return list;
}

static const char *type_name_gpt(const part_rec_t *partition)
{
    return gpt_type_name(&partition->part_type_gpt);
}

static int is_known_type_gpt(const part_rec_t *partition)
{
    // Any nonzero type counts as known, whether or not the table has a name for it.
    return guid_zero(partition->part_type_gpt) ? 0 : 1;
}

// Slots are positional. They hold GPT's own reader, writer, numbering, check, type name and
// known-type test. The shared toggle fills both status steps, and the shared overlap test and
// rebuild fill theirs. The remaining slots are null.
const part_table_t arch_gpt = {
    "EFI GPT",
    "partition_gpt",
    "                P=Primary  D=Deleted",
    read_part_gpt,
    write_part_gpt,
    init_part_order_gpt,
    nullptr,
    check_part_gpt,
    nullptr,
    part_toggle_status,
    part_toggle_status,
    part_test_overlap,
    nullptr,
    nullptr,
    part_rebuild_by_overlap,
    nullptr,
    type_name_gpt,
    is_known_type_gpt,
};
