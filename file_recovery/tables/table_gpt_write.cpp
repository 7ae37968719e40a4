// The GPT writer: a fresh table of 128 entries at LBA 2 with its header at LBA 1, the
// backup array and header at the disk's end, and a protective MBR in front. No road of
// the scan calls it; a refused or short write gives 1.
#include "file_recovery/tables/table_gpt.h"

#include "file_recovery/disk/alloc.h"
#include "file_recovery/fs/fs_util.h"
#include "file_recovery/partition/part_list.h"
#include "file_recovery/tables/part_tables.h"

#include <algorithm>
#include <cstdlib>

// put_le16, put_le32 and put_le64 store the low byte first, matching the le*_at readers.
static void put_le16(uint8_t *p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

static void put_le32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

static void put_le64(uint8_t *p, uint64_t v)
{
    for (int i = 0; i < 8; i++)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Only lead bytes C2 and C3 with a continuation byte map to U+0080 through U+00FF. For example, C3
// A9 gives ((0xC3&0x1F)<<6)|(0xA9&0x3F) = 0xC0|0x29 = 0xE9.
void name_to_utf16(uint8_t *units, const char *text)
{
    const auto *t = reinterpret_cast<const uint8_t *>(text);
    size_t i = 0;
    uint32_t n = 0;
    while (n < GPT_ENT_NAME_UNITS && t[i] != 0) {
        uint16_t u;
        if (t[i] < 0x80) {
            u = t[i++];
        } else if ((t[i] == 0xC2 || t[i] == 0xC3) && (t[i + 1] & 0xC0) == 0x80) {
            u = static_cast<uint16_t>(((t[i] & 0x1F) << 6) | (t[i + 1] & 0x3F));
            i += 2;
        } else {
            // A character past U+00FF (or a broken sequence) is one "?", as the reader
            // writes it.
            u = '?';
            // All continuation bytes are skipped, so a multi-byte character such as E2 82 AC
            // becomes a single "?".
            for (i++; (t[i] & 0xC0) == 0x80; i++) {
            }
        }
        put_le16(units + 2 * n++, u);
    }
    // A name of exactly 36 units fills the field without a terminator. utf16_to_name handles this
    // because it stops after 36 units.
    if (n < GPT_ENT_NAME_UNITS)
        put_le16(units + 2 * n, 0);
}

// A zero partition GUID leaves the entry's GUID field untouched, so it stays zero in the zeroed
// array used by write_part_gpt. The end LBA is inclusive: offset 1,048,576, size 1,048,576 and ss
// 512 give start 2048 and end 2,097,151 / 512 = 4095.
void partition_to_gpt_entry(uint8_t *entry, const part_rec_t *partition, const disk_dev_t *disk)
{
    const uint64_t ss = disk->sector_size;
    memcpy(entry + GPT_ENT_TYPE, partition->part_type_gpt.bytes, 16);
    bool has_guid = false;
    for (uint8_t b : partition->part_guid.bytes)
        has_guid |= b != 0;
    if (has_guid)
        memcpy(entry + GPT_ENT_GUID, partition->part_guid.bytes, 16);
    put_le64(entry + GPT_ENT_LBA_START, partition->part_offset / ss);
    put_le64(entry + GPT_ENT_LBA_END, (partition->part_offset + partition->part_size - 1) / ss);
    put_le64(entry + GPT_ENT_ATTR, 0);
    name_to_utf16(entry + GPT_ENT_NAME, partition->part_label);
}

// The checksum field lies inside the 92 bytes it covers, so it is zeroed first. The primary and
// backup headers differ only in these three places, so the checksum is recomputed for each.
static void set_header_places(uint8_t *hdr, uint64_t self, uint64_t alt, uint64_t table)
{
    put_le64(hdr + GPT_HDR_LBA_SELF, self);
    put_le64(hdr + GPT_HDR_LBA_ALT, alt);
    put_le64(hdr + GPT_HDR_LBA_TABLE, table);
    put_le32(hdr + GPT_HDR_CRC, 0);
    put_le32(hdr + GPT_HDR_CRC, gpt_crc32(hdr, GPT_HDR_WRITTEN_SIZE));
}

// The sector number is turned into a byte offset. Only a complete write counts as success.
static bool write_all(disk_dev_t *disk, const uint8_t *data, uint32_t count, uint64_t lba)
{
    return disk->pwrite(disk, data, count, lba * disk->sector_size) == static_cast<int32_t>(count);
}

int write_part_gpt(disk_dev_t *disk, const part_node_t *list, int ro, int)
{
    // Read-only mode reports success without touching the disk.
    if (ro)
        return 0;
    const uint64_t ss = disk->sector_size;
    const uint64_t size = disk->disk_size;
    // The array must fill whole sectors, and both copies of it must fit with a usable
    // sector between them: otherwise the last usable LBA would wrap.
    if (ss < 512 || ss > GPT_WRITTEN_ARRAY_SIZE || GPT_WRITTEN_ARRAY_SIZE % ss != 0 ||
        size <= GPT_WRITTEN_ARRAY_SIZE + 1 + ss)
        return 1;
    const uint64_t last_lba = (size - 1) / ss;
    const uint64_t first_usable = GPT_WRITTEN_ARRAY_SIZE / ss + 2;
    // For example, with 1,000,000 bytes and ss 512: first_usable = 32 + 2 = 34, backup_array =
    // 983,615 / 512 = 1921, and last_lba = 1953. The backup array then fills LBAs 1921 to 1952,
    // its header sits at 1953, and last_usable is 1920.
    const uint64_t backup_array = (size - GPT_WRITTEN_ARRAY_SIZE - 1) / ss;
    // This keeps last_usable from falling below first_usable.
    if (backup_array < first_usable + 1)
        return 1;
    const uint64_t last_usable = backup_array - 1;

    auto *array = static_cast<uint8_t *>(zalloc_or_die(GPT_WRITTEN_ARRAY_SIZE));
    // A record's order selects its slot. Orders outside 1 to 128 are dropped, and a later record
    // with the same order overwrites the earlier one.
    for (const part_node_t *node = list; node != nullptr; node = node->next)
        if (node->part->order >= 1 && node->part->order <= GPT_WRITTEN_ENTRIES)
            partition_to_gpt_entry(array + (node->part->order - 1) * GPT_WRITTEN_ENTRY_SIZE, node->part, disk);

    // Fields never set here, such as the reserved word and the disk GUID, stay zero.
    auto *hdr = static_cast<uint8_t *>(zalloc_or_die(ss));
    memcpy(hdr + GPT_HDR_SIGNATURE, "EFI PART", 8);
    put_le32(hdr + GPT_HDR_REVISION, GPT_REVISION_1_0);
    put_le32(hdr + GPT_HDR_SIZE, GPT_HDR_WRITTEN_SIZE);
    put_le64(hdr + GPT_HDR_LBA_START, first_usable);
    put_le64(hdr + GPT_HDR_LBA_END, last_usable);
    put_le32(hdr + GPT_HDR_ENTRIES, GPT_WRITTEN_ENTRIES);
    put_le32(hdr + GPT_HDR_ENTSZ, GPT_WRITTEN_ENTRY_SIZE);
    // Both copies share one array, so one array checksum serves both headers.
    put_le32(hdr + GPT_HDR_TABLE_CRC, gpt_crc32(array, GPT_WRITTEN_ARRAY_SIZE));

    set_header_places(hdr, 1, last_lba, 2);
    // Each array is written before the header that points at it. The backup pair is attempted only
    // after the primary pair succeeds.
    bool ok = write_all(disk, array, GPT_WRITTEN_ARRAY_SIZE, 2) && write_all(disk, hdr, static_cast<uint32_t>(ss), 1);
    if (ok) {
        set_header_places(hdr, last_lba, 1, backup_array);
        ok = write_all(disk, array, GPT_WRITTEN_ARRAY_SIZE, backup_array) &&
             write_all(disk, hdr, static_cast<uint32_t>(ss), last_lba);
    }
    free(hdr);
    free(array);
    // The protective MBR is written only after both GPT copies are on disk. The disk is synced
    // only when everything succeeded.
    if (!ok || write_protective_mbr(disk, list) != 0)
        return 1;
    disk->sync(disk);
    return 0;
}

static part_rec_t *intel_record(uint64_t offset, uint64_t size, uint32_t type, uint32_t order)
{
    part_rec_t *p = new_partition(&arch_i386);
    p->part_offset = offset;
    p->part_size = size;
    p->part_type_i386 = type;
    p->status = STATUS_PRIM;
    p->order = order;
    return p;
}

// Only the first record of each of the types 0xAF, 0x83 and 0x07 is kept. They are copied into the
// MBR only when an HFS partition is present together with a Linux or NTFS one. Their slots are
// fixed: HFS is 2, Linux is 3 and NTFS is 4.
int write_protective_mbr(disk_dev_t *disk, const part_node_t *list)
{
    const part_rec_t *hfs = nullptr, *linux_fs = nullptr, *ntfs = nullptr;
    for (const part_node_t *node = list; node != nullptr; node = node->next) {
        const part_rec_t *p = node->part;
        if (p->part_type_i386 == 0xAF && hfs == nullptr)
            hfs = p;
        else if (p->part_type_i386 == 0x83 && linux_fs == nullptr)
            linux_fs = p;
        else if (p->part_type_i386 == 0x07 && ntfs == nullptr)
            ntfs = p;
    }
    const uint64_t ss = disk->sector_size;
    part_node_t *mbr = nullptr;
    // When insert_partition_sorted reports a merge, the new record p is freed here.
    auto add = [&mbr](part_rec_t *p) {
        int merged;
        mbr = insert_partition_sorted(mbr, p, 0, &merged);
        if (merged)
            free(p);
    };
    // A disk shared with an older system keeps its HFS, Linux and NTFS partitions
    // visible in the Intel table; the protective entry ends where they begin.
    uint64_t end = disk->disk_size / ss * ss;
    if (hfs != nullptr && (linux_fs != nullptr || ntfs != nullptr)) {
        const part_rec_t *copies[] = {hfs, linux_fs, ntfs};
        for (uint32_t i = 0; i < 3; i++) {
            if (copies[i] == nullptr)
                continue;
            add(intel_record(copies[i]->part_offset, copies[i]->part_size, copies[i]->part_type_i386, i + 2));
            end = std::min(end, copies[i]->part_offset);
        }
    }
    // If a copied partition begins at or before byte ss, the protective entry gets size 0.
    add(intel_record(ss, end > ss ? end - ss : 0, 0xEE, 1));
    // The list goes through the Intel writer with read-only and verbose both off, and is freed
    // whatever that writer returns.
    const int res = arch_i386.write_part(disk, mbr, 0, 0);
    free_partition_list(mbr);
    return res;
}
