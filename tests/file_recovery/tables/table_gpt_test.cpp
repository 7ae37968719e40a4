// The GPT reader on tables changed field by field: the header checks and their texts,
// the backup header, places that would wrap or lie past the disk, the entries and their
// names; the file-system check by type GUID.
#include "file_recovery/disk/log.h"
#include "file_recovery/fs/fs_util.h"
#include "file_recovery/partition/fs_types.h"
#include "file_recovery/partition/part_list.h"
#include "file_recovery/tables/part_tables.h"
#include "file_recovery/tables/table_gpt.h"
#include "support/log_capture.h"
#include "support/mem_disk.h"
#include "support/test_disks.h"
#include "table_test_util.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using testsupport::screen_text;
using testsupport::writable_disk_bytes;
using testsupport::writable_disk_put;

namespace {

// Used as a byte count: 1 MiB = 2048 sectors of 512 bytes, which is how partition offsets show up
// in the rows.
constexpr uint64_t MiB = 1 << 20;
// Type GUID bytes in on-disk order; FileSystemCheckByTypeGuid expects the FAT, exFAT or NTFS check
// for this type.
const uint8_t BASIC_DATA[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};

// Little-endian store: byte i gets bits 8i to 8i+7, so 0x0102 lands as 02 01.
void put64(std::vector<uint8_t> &b, size_t at, uint64_t v)
{
    for (int i = 0; i < 8; i++)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Same little-endian store as put64, for four bytes.
void put32(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A disk with a table of two partitions (1 MiB and 2 MiB in), made by the writer; the
// disk's 4 MiB leave room for both arrays.
disk_dev_t *gpt_disk(uint32_t ss = 512, uint64_t size = 4 * MiB)
{
    disk_dev_t *disk = testsupport::writable_disk_new(size, ss);
    part_node_t *list = nullptr;
    for (uint32_t i = 0; i < 2; i++) {
        part_rec_t *p = new_partition(&arch_gpt);
        memcpy(p->part_type_gpt.bytes, BASIC_DATA, 16);
        // A different first byte per partition keeps the two partition GUIDs apart.
        p->part_guid.bytes[0] = static_cast<uint8_t>(0x11 + i);
        // Byte offsets 1 MiB and 2 MiB; with 512-byte sectors the reader lists them as 2048 and
        // 4096, and MiB / 2 as 1024 sectors.
        p->part_offset = (i + 1) * MiB;
        p->part_size = MiB / 2;
        p->order = i + 1;
        p->status = STATUS_PRIM;
        snprintf(p->part_label, sizeof(p->part_label), "DATA%u", i + 1);
        int merged;
        // The merged result is not checked; only the sorted list matters here.
        list = insert_partition_sorted(list, p, 0, &merged);
    }
    // The writer must succeed; BackupHeaderAndBothBroken also relies on it leaving a backup header
    // in the last sector.
    EXPECT_EQ(0, write_part_gpt(disk, list, 0, 0));
    // The bytes are now on the disk, so the list is no longer needed.
    free_partition_list(list);
    return disk;
}

// The header at lba changed, its checksum (and, when asked, the array's) made right again.
void change_header(disk_dev_t *disk, uint64_t lba, const std::function<void(std::vector<uint8_t> &)> &change,
                   bool fix_array_crc = false)
{
    const uint32_t ss = disk->sector_size;
    std::vector<uint8_t> hdr = writable_disk_bytes(disk, lba * ss, ss);
    change(hdr);
    if (fix_array_crc) {
        // The count and entry size are multiplied in 64 bits so the product cannot overflow; as
        // written it is 128 × 128 = 16384 bytes.
        const uint64_t size = static_cast<uint64_t>(le32_at(hdr.data(), GPT_HDR_ENTRIES)) * le32_at(hdr.data(), GPT_HDR_ENTSZ);
        std::vector<uint8_t> array = writable_disk_bytes(disk, le64_at(hdr.data(), GPT_HDR_LBA_TABLE) * ss, size);
        // With the array checksum set right, a changed entry count or entry leaves the array CRC
        // valid, and some later rule must be the one that rejects it.
        put32(hdr, GPT_HDR_TABLE_CRC, gpt_crc32(array.data(), array.size()));
    }
    // The checksum field has to be zero while the header CRC is computed; otherwise the old stored
    // value would be part of the sum.
    put32(hdr, GPT_HDR_CRC, 0);
    // The CRC covers as many bytes as the header's own size field says, so a case that sets the
    // size to 91 still passes the checksum and reaches the size check.
    put32(hdr, GPT_HDR_CRC, gpt_crc32(hdr.data(), le32_at(hdr.data(), GPT_HDR_SIZE)));
    writable_disk_put(disk, lba * ss, hdr.data(), hdr.size());
}

// Entry i of the primary array changed, both checksums made right again.
void change_entry(disk_dev_t *disk, uint32_t i, const std::function<void(std::vector<uint8_t> &)> &change)
{
    const uint32_t ss = disk->sector_size;
    // The primary array is at LBA 2 with 128-byte entries (as checked in
    // HeaderChecksAndTheirTexts), so entry i starts at 2 × ss + i × 128.
    std::vector<uint8_t> entry = writable_disk_bytes(disk, 2ull * ss + i * 128, 128);
    change(entry);
    writable_disk_put(disk, 2ull * ss + i * 128, entry.data(), entry.size());
    // An empty change, but with fix_array_crc, rewrites the primary header's array CRC and then
    // its own CRC. The backup header is left as it was.
    change_header(disk, 1, [](std::vector<uint8_t> &) {}, true);
}

TEST(GptReader, CrcOfTheCommonKind)
{
    // 0xCBF43926 is the well-known CRC-32 check value for "123456789".
    EXPECT_EQ(0xCBF43926u, gpt_crc32("123456789", 9));
    // Chaining crc32_update over two pieces from the initial 0xFFFFFFFF, and inverting once at the
    // end, gives the same value as gpt_crc32 on the whole input.
    EXPECT_EQ(0xCBF43926u, ~crc32_update("6789", 4, crc32_update("12345", 5, 0xFFFFFFFFu)));
}

// Each check of the header, in the reader's order, with the text it leaves.
TEST(GptReader, HeaderChecksAndTheirTexts)
{
    // read says whether a list is expected, and text must be the start of the screen output;
    // fix_array_crc also repairs the array checksum for cases that change the array's size.
    struct {
        const char *what;
        std::function<void(std::vector<uint8_t> &)> change;
        bool fix_array_crc;
        bool read;
        const char *text;
    } cases[] = {
        {"as written", [](std::vector<uint8_t> &) {}, false, true, ""},
        {"signature", [](std::vector<uint8_t> &h) { h[0] = 'e'; }, false, false,
         "Bad GPT partition, invalid signature.\n"},
        {"header size 91", [](std::vector<uint8_t> &h) { put32(h, GPT_HDR_SIZE, 91); }, false, false,
         "GPT: invalid header size.\n"},
        {"self LBA", [](std::vector<uint8_t> &h) { put64(h, GPT_HDR_LBA_SELF, 2); }, false, false,
         "Bad GPT partition, invalid LBA self location.\n"},
        {"first usable not below last usable", [](std::vector<uint8_t> &h) { put64(h, GPT_HDR_LBA_END, 34); }, false,
         false, "Bad GPT partition, invalid LBA start/end location.\n"},
        {"revision 1.1", [](std::vector<uint8_t> &h) { put32(h, GPT_HDR_REVISION, 0x00010001); }, false, true,
         "GPT: Warning - not revision 1.0\n"},
        {"reserved field", [](std::vector<uint8_t> &h) { put32(h, GPT_HDR_RESERVED, 1); }, false, true,
         "GPT: Warning - __reserved!=0\n"},
        {"no entries", [](std::vector<uint8_t> &h) { put32(h, GPT_HDR_ENTRIES, 0); }, false, false,
         "GPT: invalid number (0) of partition entries.\n"},
        {"4097 entries", [](std::vector<uint8_t> &h) { put32(h, GPT_HDR_ENTRIES, 4097); }, false, false,
         "GPT: invalid number (4097) of partition entries.\n"},
        {"entry size 132", [](std::vector<uint8_t> &h) { put32(h, GPT_HDR_ENTSZ, 132); }, false, false,
         "GPT: invalid partition entry size.\n"},
        {"64 entries of 128 bytes", [](std::vector<uint8_t> &h) { put32(h, GPT_HDR_ENTRIES, 64); }, true, false,
         "GPT: A minimum of 16,384 bytes of space must be reserved for the GUID Partition Entry array.\n"},
        {"array over the first usable LBA", [](std::vector<uint8_t> &h) { put64(h, GPT_HDR_LBA_START, 33); }, false,
         false,
         "GPT: The primary GUID Partition Entry array must be located after the primary GUID Partition Table "
         "Header and end before the FirstUsableLBA.\n"},
        {"array LBA wrapping 64 bits", [](std::vector<uint8_t> &h) { put64(h, GPT_HDR_LBA_TABLE, 1ull << 60); },
         false, false,
         "GPT: The primary GUID Partition Entry array must be located after the primary GUID Partition Table "
         "Header and end before the FirstUsableLBA.\n"},
        {"array checksum", [](std::vector<uint8_t> &h) { h[GPT_HDR_TABLE_CRC] ^= 1; }, false, false,
         "Bad GPT partition entries, invalid checksum.\n"},
    };
    {
        // As written: 128 entries of 128 bytes at LBA 2, ending right at the first usable
        // LBA 34.
        disk_dev_t *disk = gpt_disk();
        // The first 92 bytes of the primary header at byte 512, enough for the fields read below.
        const std::vector<uint8_t> hdr = writable_disk_bytes(disk, 512, 92);
        EXPECT_EQ(2u, le64_at(hdr.data(), GPT_HDR_LBA_TABLE));
        EXPECT_EQ(128u * 128u, le32_at(hdr.data(), GPT_HDR_ENTRIES) * le32_at(hdr.data(), GPT_HDR_ENTSZ));
        EXPECT_EQ(34u, le64_at(hdr.data(), GPT_HDR_LBA_START));
        disk->clean(disk);
    }
    // Each case starts from a fresh disk, and change_header makes the header checksum right again,
    // so the read gets past the checksum to the rule the case targets. In "64 entries", 64 × 128 =
    // 8192 bytes is below the 16384 minimum. In "first usable 33", the 32-sector array from LBA 2
    // ends at 34. In "1 << 60", 2^60 × 512 does not fit in 64 bits.
    for (auto &c : cases) {
        disk_dev_t *disk = gpt_disk();
        change_header(disk, 1, c.change, c.fix_array_crc);
        // The screen buffer is cleared so only this read's messages are compared.
        screen_buffer_reset();
        part_node_t *list = read_gpt_header(disk, 0, 0, 1);
        EXPECT_EQ(c.read, list != nullptr) << c.what;
        const std::string screen = screen_text();
        // Only a prefix is compared, so messages after the expected one are allowed; the empty
        // text of "as written" matches any output.
        EXPECT_EQ(c.text, screen.substr(0, strlen(c.text))) << c.what;
        free_partition_list(list);
        disk->clean(disk);
    }
    // A wrong header checksum is found before anything else is read.
    disk_dev_t *disk = gpt_disk();
    std::vector<uint8_t> hdr = writable_disk_bytes(disk, 512, 512);
    // The checksum is broken and not recomputed here, so this is the first check that fails and
    // the only text on screen.
    hdr[GPT_HDR_CRC] ^= 1;
    writable_disk_put(disk, 512, hdr.data(), hdr.size());
    screen_buffer_reset();
    EXPECT_EQ(nullptr, read_gpt_header(disk, 0, 0, 1));
    EXPECT_EQ("Bad GPT partition, invalid header checksum.\n", screen_text());
    disk->clean(disk);
}

// The backup header in the last sector stands in for an unusable primary; when both
// fail the format is absent and both reasons reach the log.
TEST(GptReader, BackupHeaderAndBothBroken)
{
    // Run at both sector sizes. At 4096 bytes the 16384-byte array spans 4 sectors instead of 32.
    for (uint32_t ss : {512u, 4096u}) {
        disk_dev_t *disk = gpt_disk(ss, 8 * MiB);
        std::vector<uint8_t> hdr = writable_disk_bytes(disk, ss, ss);
        hdr[GPT_HDR_CRC] ^= 1;
        // Only the primary header at LBA 1 is broken, which makes the reader fall back to the
        // backup.
        writable_disk_put(disk, ss, hdr.data(), hdr.size());
        part_node_t *list = arch_gpt.read_part(disk, 0, 0);
        EXPECT_EQ(2u, tabletest::intel_rows(disk, list).size()) << ss;
        // A position of 0 means the screen output starts with the checksum complaint followed by
        // the fallback notice.
        EXPECT_EQ(0u, screen_text().find("Bad GPT partition, invalid header checksum.\nTrying alternate GPT\n")) << ss;
        free_partition_list(list);

        // The backup's array placed past the disk's end (64 bits without wrapping).
        change_header(disk, disk->disk_size / ss - 1,
                      [&](std::vector<uint8_t> &h) { put64(h, GPT_HDR_LBA_TABLE, disk->disk_size / ss - 2); });
        // set_log_mask returns the previous mask; it is restored after the capture's scope ends.
        const uint32_t mask = set_log_mask(LOG_MASK_INITIAL);
        {
            testsupport::LogCapture log;
            EXPECT_EQ(nullptr, arch_gpt.read_part(disk, 0, 0)) << ss;
            EXPECT_EQ("Bad GPT partition, invalid header checksum.\nTrying alternate GPT\n"
                      "GPT: The GUID Partition Entry array lies outside the disk.\n",
                      log.text())
                << ss;
        }
        set_log_mask(mask);
        disk->clean(disk);
    }
}

TEST(GptReader, EntriesNamesAndDamagedPlaces)
{
    disk_dev_t *disk = gpt_disk();
    auto name = [](std::vector<uint8_t> &e, const std::vector<uint16_t> &units) {
        // Everything from the name field to the end of the entry is zeroed first, so old name
        // units cannot show through after the new ones.
        std::fill(e.begin() + GPT_ENT_NAME, e.end(), 0);
        for (size_t i = 0; i < units.size(); i++) {
            e[GPT_ENT_NAME + 2 * i] = static_cast<uint8_t>(units[i]);
            e[GPT_ENT_NAME + 2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
        }
    };
    // As the rows below show, U+263A comes back as "?" and U+00E9 as the two UTF-8 bytes C3 A9.
    change_entry(disk, 0, [&](std::vector<uint8_t> &e) { name(e, {'S', 'm', 'i', 'l', 'e', 0x263A, 0xE9}); });
    // 36 units fill the name without a terminator.
    change_entry(disk, 1, [&](std::vector<uint8_t> &e) { name(e, std::vector<uint16_t>(36, 'n')); });
    // A one-sector partition is kept; a reversed one, and ones whose places do not fit
    // in 64 bits, are skipped.
    auto place = [](uint64_t first, uint64_t last) {
        return [first, last](std::vector<uint8_t> &e) {
            memcpy(e.data(), BASIC_DATA, 16);
            put64(e, GPT_ENT_LBA_START, first);
            put64(e, GPT_ENT_LBA_END, last);
        };
    };
    // Start equal to end makes a one-sector partition: "6000+1".
    change_entry(disk, 2, place(6000, 6000));
    change_entry(disk, 3, place(7000, 6999));
    // 2^60 sectors × 512 bytes does not fit in 64 bits.
    change_entry(disk, 4, place(1ull << 60, (1ull << 60) + 10));
    // The sector count last − first + 1 wraps to 0 here.
    change_entry(disk, 5, place(0, UINT64_MAX));
    part_node_t *list = arch_gpt.read_part(disk, 0, 0);
    std::vector<std::string> rows;
    for (const part_node_t *n = list; n != nullptr; n = n->next)
        rows.push_back(tabletest::row(disk, n->part, 0) + " " + n->part->part_label);
    // The first two rows are the writer's partitions (2048 and 4096 sectors, 1024 long). Of the
    // changed entries only the one-sector entry remains.
    EXPECT_EQ((std::vector<std::string>{"1 P 00 2048+1024 Smile?\xC3\xA9", "2 P 00 4096+1024 " + std::string(36, 'n'),
                                        "3 P 00 6000+1 "}),
              rows);
    free_partition_list(list);
    disk->clean(disk);
}

TEST(GptReader, NamesBothWays)
{
    const char *names[] = {"DATA1", "caf\xC3\xA9 \xC3\xBF", "", "twelve chars"};
    for (const char *n : names) {
        // 72 bytes hold the 36 UTF-16 units of a GPT name.
        uint8_t units[72] = {};
        name_to_utf16(units, n);
        char back[80];
        utf16_to_name(back, units);
        EXPECT_STREQ(n, back);
    }
    uint8_t units[72] = {};
    // The literal is split so the hex escapes stop before "b" and "c", which would otherwise be
    // read as more hex digits.
    name_to_utf16(units, "a\xE2\x98\xBA" "b\xFF" "c"); // U+263A and a stray byte: one "?" each
    char back[80];
    utf16_to_name(back, units);
    EXPECT_STREQ("a?b?c", back);
    // Byte offset 2 is the second unit, so the replacement "?" is already stored in the UTF-16
    // name, not only produced when reading back.
    EXPECT_EQ(0x3F, le16_at(units, 2));
    // Only the first 36 of the 40 characters fit, with no terminator unit.
    name_to_utf16(units, std::string(40, 'x').c_str()); // 36 units at most
    utf16_to_name(back, units);
    EXPECT_EQ(std::string(36, 'x'), back);
}

// The check a type GUID promises: FAT, exFAT or NTFS (or the Linux family) for basic
// data, none for an unknown type; the log is muted while the recognisers run.
TEST(GptReader, FileSystemCheckByTypeGuid)
{
    // An arbitrary GUID that the later checks expect to be unknown.
    const guid_t unknown = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
    guid_t basic;
    memcpy(basic.bytes, BASIC_DATA, 16);
    struct {
        const char *fixture;
        guid_t type;
        int res;
        uint32_t upart_type;
        const char *text;
    } cases[] = {
        {"fat16", basic, 0, UP_FAT16, ""},
        {"exfat", basic, 0, UP_EXFAT, ""},
        {"ntfs", basic, 0, UP_NTFS, ""},
        {"ntfs", unknown, 0, UP_UNK, ""},
        {nullptr, basic, 1, UP_UNK, "No FAT, NTFS, ext2, JFS, Reiser, cramfs or XFS marker\n"},
    };
    // The saved mask is restored after the loop; each pass also checks that check_part left the
    // mask at LOG_MASK_INITIAL.
    const uint32_t mask = set_log_mask(LOG_MASK_INITIAL);
    for (auto &c : cases) {
        disk_dev_t *disk = c.fixture != nullptr ? testsupport::fixture_image_disk(c.fixture)
                                                : testsupport::writable_disk_new(4 * MiB);
        // The disk is tagged with the GPT table before check_part runs.
        disk->arch = &arch_gpt;
        part_rec_t *p = new_partition(&arch_gpt);
        p->part_type_gpt = c.type;
        // The partition covers the whole image from offset 0.
        p->part_size = disk->disk_size;
        screen_buffer_reset();
        testsupport::LogCapture log;
        EXPECT_EQ(c.res, arch_gpt.check_part(disk, 0, p, 0)) << (c.fixture ? c.fixture : "zeros");
        EXPECT_EQ(c.upart_type, p->upart_type) << (c.fixture ? c.fixture : "zeros");
        // An empty expected text always matches, so only the zeros case really tests the screen.
        EXPECT_NE(std::string::npos, screen_text().find(c.text)) << (c.fixture ? c.fixture : "zeros");
        // The recognisers' own messages stay out of the log; a failure is logged.
        EXPECT_EQ(c.res != 0, log.text().find("check_part_gpt failed for partition\n") != std::string::npos);
        // check_part must leave the mask exactly as it found it once the recognisers have run.
        EXPECT_EQ(LOG_MASK_INITIAL, set_log_mask(LOG_MASK_INITIAL));
        free(p);
        disk->clean(disk);
    }
    set_log_mask(mask);
    guid_t zfs = unknown;
    const uint8_t zfs_bytes[16] = {0xCB, 0xE7, 0x16, 0x05, 0xCF, 0x6E, 0xD6, 0x11,
                                   0x8F, 0xF8, 0x00, 0x02, 0x2D, 0x09, 0x71, 0x2B};
    memcpy(zfs.bytes, zfs_bytes, 16);
    // A known type GUID maps to its name, and an unknown one to nullptr.
    EXPECT_STREQ("FreeBSD ZFS", gpt_type_name(&zfs));
    EXPECT_EQ(nullptr, gpt_type_name(&unknown));
}

} // namespace
