// The GPT reader: the header at LBA 1, or the backup in the disk's last sector when
// that one is unusable, its entry array and one partition per used entry. Every place
// taken from the header is checked to lie inside the disk before it is read, in 64
// bits without wrapping.
#include "file_recovery/tables/table_gpt.h"

#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/disk/screen_buffer.h"
#include "file_recovery/fs/fs_util.h"
#include "file_recovery/partition/part_line.h"
#include "file_recovery/partition/part_list.h"
#include "file_recovery/tables/part_tables.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <vector>

// Stops at the first zero unit or after 36 units. The worst case is 36 units of two bytes each
// plus the terminator, which is 73 bytes. For example, unit 0xE9 becomes 0xC0|(0xE9>>6) = 0xC3 and
// then 0x80|(0xE9&0x3F) = 0xA9, so it is written as C3 A9.
void utf16_to_name(char *text, const uint8_t *units)
{
    size_t pos = 0;
    for (uint32_t i = 0; i < GPT_ENT_NAME_UNITS; i++) {
        const uint16_t u = le16_at(units, 2 * i);
        if (u == 0)
            break;
        if (u < 0x80) {
            text[pos++] = static_cast<char>(u);
        } else if (u < 0x100) {
            // Labels are UTF-8 here: Latin-1 units keep their character.
            text[pos++] = static_cast<char>(0xC0 | (u >> 6));
            text[pos++] = static_cast<char>(0x80 | (u & 0x3F));
        } else {
            text[pos++] = '?';
        }
    }
    text[pos] = '\0';
}

// Used to spot an unused entry: its type GUID is sixteen zero bytes.
static bool all_zero(const uint8_t *p, size_t n)
{
    return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

// a * b, or false when it does not fit in 64 bits.
static bool mul64(uint64_t a, uint64_t b, uint64_t *out)
{
    // On overflow the builtin still stores the wrapped product in *out, so every caller overwrites
    // it or drops the result when this returns false.
    return !__builtin_mul_overflow(a, b, out);
}

static void log_header(const disk_dev_t *disk, const uint8_t *hdr, uint64_t lba)
{
    // For example, a 1,000,000-byte disk with 512-byte sectors gives 999,999 / 512 = 1953. The
    // expected alternate is only logged here: a mismatch is never refused.
    const uint64_t last_lba = (disk->disk_size - 1) / disk->sector_size;
    log_message(LOG_LEVEL_INFO, "hdr_size=%llu\n", static_cast<unsigned long long>(le32_at(hdr, GPT_HDR_SIZE)));
    log_message(LOG_LEVEL_INFO, "hdr_lba_self=%llu\n",
                static_cast<unsigned long long>(le64_at(hdr, GPT_HDR_LBA_SELF)));
    log_message(LOG_LEVEL_INFO, "hdr_lba_alt=%llu (expected %llu)\n",
                static_cast<unsigned long long>(le64_at(hdr, GPT_HDR_LBA_ALT)),
                static_cast<unsigned long long>(lba == 1 ? last_lba : 1));
    log_message(LOG_LEVEL_INFO, "hdr_lba_start=%llu\n",
                static_cast<unsigned long long>(le64_at(hdr, GPT_HDR_LBA_START)));
    log_message(LOG_LEVEL_INFO, "hdr_lba_end=%llu\n", static_cast<unsigned long long>(le64_at(hdr, GPT_HDR_LBA_END)));
    log_message(LOG_LEVEL_INFO, "hdr_lba_table=%llu\n",
                static_cast<unsigned long long>(le64_at(hdr, GPT_HDR_LBA_TABLE)));
    log_message(LOG_LEVEL_INFO, "hdr_entries=%llu\n", static_cast<unsigned long long>(le32_at(hdr, GPT_HDR_ENTRIES)));
    log_message(LOG_LEVEL_INFO, "hdr_entsz=%llu\n", static_cast<unsigned long long>(le32_at(hdr, GPT_HDR_ENTSZ)));
}

// The header's checks in order; false with the reason in the screen buffer.
static bool header_usable(disk_dev_t *disk, uint8_t *hdr, uint64_t lba, int verbose)
{
    const uint32_t ss = disk->sector_size;
    // The signature is checked before anything is logged, so a sector that is not a GPT header
    // never reaches the log.
    if (memcmp(hdr + GPT_HDR_SIGNATURE, "EFI PART", 8) != 0) {
        screen_buffer_add("Bad GPT partition, invalid signature.\n");
        return false;
    }
    if (verbose > 0)
        log_header(disk, hdr, lba);
    const uint32_t hdr_size = le32_at(hdr, GPT_HDR_SIZE);
    // hdr_size may not exceed one sector, so the checksum only covers bytes that were actually
    // read into hdr.
    if (hdr_size < GPT_HDR_WRITTEN_SIZE || hdr_size > ss) {
        screen_buffer_add("GPT: invalid header size.\n");
        return false;
    }
    const uint32_t crc = le32_at(hdr, GPT_HDR_CRC);
    // The stored checksum is computed with its own field zeroed. The bytes are put back afterwards
    // so the buffer again matches the sector.
    memset(hdr + GPT_HDR_CRC, 0, 4);
    const uint32_t computed = gpt_crc32(hdr, hdr_size);
    for (int i = 0; i < 4; i++)
        hdr[GPT_HDR_CRC + i] = static_cast<uint8_t>(crc >> (8 * i));
    if (computed != crc) {
        screen_buffer_add("Bad GPT partition, invalid header checksum.\n");
        return false;
    }
    // A header is accepted only at the LBA it names as its own, so a copy found at the wrong place
    // is refused.
    if (le64_at(hdr, GPT_HDR_LBA_SELF) != lba) {
        screen_buffer_add("Bad GPT partition, invalid LBA self location.\n");
        return false;
    }
    // Equal first and last usable LBAs are refused too.
    if (le64_at(hdr, GPT_HDR_LBA_START) >= le64_at(hdr, GPT_HDR_LBA_END)) {
        screen_buffer_add("Bad GPT partition, invalid LBA start/end location.\n");
        return false;
    }
    // Revision and reserved mismatches only add a warning and do not stop the read.
    if (le32_at(hdr, GPT_HDR_REVISION) != GPT_REVISION_1_0)
        screen_buffer_add("GPT: Warning - not revision 1.0\n");
    if (le32_at(hdr, GPT_HDR_RESERVED) != 0)
        screen_buffer_add("GPT: Warning - __reserved!=0\n");
    const uint32_t entries = le32_at(hdr, GPT_HDR_ENTRIES);
    // With at most 4096 entries of at most 4096 bytes, the array is at most 16 MiB. That is why
    // read_gpt_header can hold the product in 32 bits.
    if (entries < 1 || entries > 4096) {
        screen_buffer_add("GPT: invalid number (%u) of partition entries.\n", entries);
        return false;
    }
    const uint32_t entsz = le32_at(hdr, GPT_HDR_ENTSZ);
    if (entsz % 8 != 0 || entsz < 128 || entsz > 4096) {
        screen_buffer_add("GPT: invalid partition entry size.\n");
        return false;
    }
    const uint64_t array_size = static_cast<uint64_t>(entries) * entsz;
    // For example, 128 entries of 128 bytes give 16,384 bytes and pass, while 127 entries of 128
    // bytes give 16,256 and are refused.
    if (array_size < 16384) {
        screen_buffer_add("GPT: A minimum of 16,384 bytes of space must be reserved for the GUID Partition Entry "
                          "array.\n");
        return false;
    }
    // Places past 64 bits saturate: they lie past any disk.
    uint64_t array_start;
    if (!mul64(le64_at(hdr, GPT_HDR_LBA_TABLE), ss, &array_start))
        array_start = UINT64_MAX;
    // Only the primary header is held to this placement rule. With ss 512 and hdr_size 92, the
    // array must start at byte 604 or later, so LBA 2 passes and LBA 1 fails. array_start is
    // checked against first_usable before the subtraction, so the subtraction cannot wrap.
    if (lba == 1) {
        uint64_t first_usable;
        if (!mul64(le64_at(hdr, GPT_HDR_LBA_START), ss, &first_usable))
            first_usable = UINT64_MAX;
        if (array_start < static_cast<uint64_t>(ss) + hdr_size || array_start > first_usable ||
            array_size > first_usable - array_start) {
            screen_buffer_add("GPT: The primary GUID Partition Entry array must be located after the primary GUID "
                              "Partition Table Header and end before the FirstUsableLBA.\n");
            return false;
        }
    }
    // Comparing array_size with the room left after array_start, instead of adding the two, keeps
    // the test from wrapping for saturated values.
    if (array_start > disk->disk_size || array_size > disk->disk_size - array_start) {
        screen_buffer_add("GPT: The GUID Partition Entry array lies outside the disk.\n");
        return false;
    }
    return true;
}

// One used entry as a record, or null for an unused or damaged one.
static part_rec_t *entry_to_partition(disk_dev_t *disk, const uint8_t *entry, uint32_t index)
{
    // A zero type GUID marks an unused slot. An entry whose last LBA is before its first is
    // treated as damaged and skipped.
    const uint64_t first = le64_at(entry, GPT_ENT_LBA_START);
    const uint64_t last = le64_at(entry, GPT_ENT_LBA_END);
    if (all_zero(entry + GPT_ENT_TYPE, 16) || last < first)
        return nullptr;
    uint64_t offset, size;
    // The first test catches first 0 with last UINT64_MAX, where last - first + 1 would wrap to
    // zero. For example, first 2048, last 4095 and ss 512 give offset 1,048,576 and size 2048 ×
    // 512 = 1,048,576.
    if (last - first == UINT64_MAX || !mul64(first, disk->sector_size, &offset) ||
        !mul64(last - first + 1, disk->sector_size, &size) || offset + size < offset)
        return nullptr;
    part_rec_t *p = new_partition(&arch_gpt);
    // order is the 1-based slot number, including unused slots before it. write_part_gpt writes a
    // record back into slot order - 1.
    p->order = index + 1;
    memcpy(p->part_type_gpt.bytes, entry + GPT_ENT_TYPE, 16);
    memcpy(p->part_guid.bytes, entry + GPT_ENT_GUID, 16);
    p->part_offset = offset;
    p->part_size = size;
    p->status = STATUS_PRIM;
    utf16_to_name(p->part_label, entry + GPT_ENT_NAME);
    return p;
}

part_node_t *read_gpt_header(disk_dev_t *disk, int verbose, int saveheader, uint64_t lba)
{
    const uint32_t ss = disk->sector_size;
    uint64_t offset;
    // A zero sector size or an LBA whose byte offset overflows gives null without any screen
    // message.
    if (ss == 0 || !mul64(lba, ss, &offset))
        return nullptr;
    // At least 512 bytes are allocated, so the fixed header offsets (up to 92) stay inside the
    // zeroed buffer even when the sector size is smaller.
    auto *hdr = static_cast<uint8_t *>(zalloc_or_die(std::max<uint32_t>(ss, 512)));
    if (!disk_read_exact(disk, hdr, ss, offset) || !header_usable(disk, hdr, lba, verbose)) {
        free(hdr);
        return nullptr;
    }
    const uint32_t entries = le32_at(hdr, GPT_HDR_ENTRIES);
    const uint32_t entsz = le32_at(hdr, GPT_HDR_ENTSZ);
    // header_usable has already refused any header whose product could exceed 32 bits.
    const uint32_t array_size = entries * entsz; // at most 16 MiB, checked above
    // This product fits: header_usable refused overflowing tables through the saturation and disk
    // bounds checks.
    const uint64_t array_start = le64_at(hdr, GPT_HDR_LBA_TABLE) * ss;
    const uint32_t array_crc = le32_at(hdr, GPT_HDR_TABLE_CRC);
    // Every header field still needed is copied out above, before the buffer is freed.
    free(hdr);
    auto *array = static_cast<uint8_t *>(zalloc_or_die(array_size));
    if (!disk_read_exact(disk, array, array_size, array_start)) {
        free(array);
        return nullptr;
    }
    if (gpt_crc32(array, array_size) != array_crc) {
        screen_buffer_add("Bad GPT partition entries, invalid checksum.\n");
        free(array);
        return nullptr;
    }
    std::vector<part_rec_t *> found;
    for (uint32_t i = 0; i < entries; i++) {
        // Skipped entries leave gaps in the numbering, because each record keeps its own slot
        // index.
        part_rec_t *p = entry_to_partition(disk, array + static_cast<size_t>(i) * entsz, i);
        if (p == nullptr)
            continue;
        // Each record is passed to part_check_partition before it is collected.
        part_check_partition(disk, p, verbose, saveheader);
        found.push_back(p);
    }
    free(array);
    return partition_list_from(found.data(), found.size(), 0, 1);
}

part_node_t *read_part_gpt(disk_dev_t *disk, int verbose, int saveheader)
{
    // The buffer is reset once, so a failed primary leaves its reason next to the backup's
    // messages.
    screen_buffer_reset();
    part_node_t *list = read_gpt_header(disk, verbose, saveheader, 1);
    if (list != nullptr)
        return list;
    screen_buffer_add("Trying alternate GPT\n");
    // The guard prevents a division by zero and the wrap of disk_size - 1 when disk_size is 0. The
    // backup header is looked for in the disk's last whole sector.
    if (disk->sector_size != 0 && disk->disk_size != 0)
        list = read_gpt_header(disk, verbose, saveheader, (disk->disk_size - 1) / disk->sector_size);
    screen_buffer_to_log();
    return list;
}
