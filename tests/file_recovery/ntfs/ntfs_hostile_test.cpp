// Damaged and hostile master-file-table records, patched by hand into the fixture:
// the scan and the listing go on around them, never read outside a record, and a copy
// of a file whose clusters can't be read says so.
#include "ntfs_fixture.h"

#include "support/fixtures.h"
#include "support/mem_disk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace ntfstest;

namespace {

std::vector<uint8_t> volume_bytes()
{
    disk_dev_t *d = undelete_disk(false);
    std::vector<uint8_t> bytes = testsupport::mem_disk_bytes(d);
    d->clean(d);
    return bytes;
}

void put16(uint8_t *p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Patches the record of `name`: the change works on the record with its fix-up undone;
// `raw` changes the image bytes after (for damage to the fix-up itself).
uint32_t patch_record(std::vector<uint8_t> &image, const std::u16string &name,
                      const std::function<void(std::vector<uint8_t> &)> &change,
                      const std::function<void(uint8_t *)> &raw = nullptr)
{
    uint32_t number = find_record_by_name(image, 0, name);
    EXPECT_NE(number, 0u);
    record_ref_t ref = find_record(image, 0, number);
    std::vector<uint8_t> rec = read_fixed_record(image, ref);
    if (change)
        change(rec);
    write_fixed_record(image, ref, rec);
    if (raw)
        raw(image.data() + ref.offset);
    return number;
}

// A patched image mounted and scanned.
struct scanned_t : mounted_t {
    std::set<std::string> names;
    explicit scanned_t(const std::vector<uint8_t> &image) : mounted_t(testsupport::mem_disk_new(image), 0)
    {
        EXPECT_EQ(open_result, 0);
        names = scan();
    }
};

struct hostile_case_t {
    const char *what;
    std::function<void(std::vector<uint8_t> &)> change;
    std::function<void(uint8_t *)> raw;
};

// Each damage to the record of the deleted /a/b/y.txt makes the record unreadable: it
// is not listed, its copies fail, and every other deleted file is still found.
TEST(NtfsHostileRecords, DamagedRecordIsSkippedAndTheScanGoesOn)
{
    const std::vector<hostile_case_t> cases = {
        {"fix-up does not match a sector end", nullptr, [](uint8_t *r) { r[510] ^= 0xFF; }},
        {"update sequence array outside the record", nullptr, [](uint8_t *r) { put16(r + 4, 0x3FF); }},
        {"first attribute past the record", [](std::vector<uint8_t> &r) { put16(&r[20], 0xFFF8); }, nullptr},
        {"attribute longer than the record",
         [](std::vector<uint8_t> &r) { put32(&r[attribute_offset(r, 0x30) + 4], 0x10000); }, nullptr},
        {"attribute of length zero", [](std::vector<uint8_t> &r) { put32(&r[attribute_offset(r, 0x30) + 4], 0); },
         nullptr},
        {"name longer than its value",
         [](std::vector<uint8_t> &r) {
             uint32_t a = attribute_offset(r, 0x30);
             r[a + r[a + 20] + 64] = 255;
         },
         nullptr},
        {"resident value past its attribute",
         [](std::vector<uint8_t> &r) { put16(&r[attribute_offset(r, 0x30) + 20], 0xFFF0); }, nullptr},
        {"attribute name past its attribute",
         [](std::vector<uint8_t> &r) {
             uint32_t a = attribute_offset(r, 0x80);
             r[a + 9] = 200;
         },
         nullptr},
        {"no end marker: the last attribute runs to the record's end",
         [](std::vector<uint8_t> &r) {
             uint32_t end = attribute_offset(r, 0xFFFFFFFFu);
             ASSERT_NE(end, 0u);
             uint8_t filler[24] = {0xE0, 0, 0, 0};
             put32(filler + 4, static_cast<uint32_t>(r.size() - end) & ~7u);
             filler[20] = 24;
             memcpy(&r[end], filler, sizeof(filler));
         },
         nullptr},
    };
    const std::vector<uint8_t> clean = volume_bytes();
    for (const hostile_case_t &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> image = clean;
        uint32_t number = patch_record(image, u"y.txt", c.change, c.raw);
        scanned_t s(image);
        EXPECT_FALSE(s.names.count("/a/b/y.txt"));
        EXPECT_TRUE(s.names.count("/d/five.bin"));
        EXPECT_TRUE(s.names.count("./rootdel.txt"));
        std::string out = testsupport::scratch_dir("ntfs_hostile_record");
        s.ctx.output_folder = const_cast<char *>(out.c_str());
        EXPECT_EQ(ntfs_undelete_to_file(&s.ctx, number, nullptr), -2);
        std::vector<uint8_t> buffer(900, 0x5A);
        EXPECT_EQ(ntfs_undelete_to_buffer(&s.ctx, buffer.data(), buffer.size(), number, nullptr), -2);
    }
}

// A run beyond the end of the volume: its clusters count as lost (so the file isn't
// listed), and a copy by record number writes zeros there and reports failure.
TEST(NtfsHostileRecords, RunPastTheVolume)
{
    std::vector<uint8_t> image = volume_bytes();
    uint32_t number = patch_record(image, u"rootdel.txt", [](std::vector<uint8_t> &r) {
        uint32_t a = attribute_offset(r, 0x80);
        ASSERT_NE(r[a + 8], 0) << "the fixture's file must be non-resident";
        uint8_t *pairs = &r[a + r[a + 32]];
        const uint8_t run[] = {0x41, 0x01, 0xF0, 0xFF, 0xFF, 0x7F, 0x00};
        ASSERT_GE(r[a + 4] - r[a + 32], static_cast<int>(sizeof(run)));
        memcpy(pairs, run, sizeof(run));
    });
    scanned_t s(image);
    EXPECT_FALSE(s.names.count("./rootdel.txt"));
    EXPECT_TRUE(s.names.count("/a/b/y.txt"));

    std::string out = testsupport::scratch_dir("ntfs_hostile_run");
    s.ctx.output_folder = const_cast<char *>(out.c_str());
    EXPECT_EQ(ntfs_undelete_to_file(&s.ctx, number, ""), -2);
    EXPECT_EQ(testsupport::read_file(out + "/rootdel.txt"), std::vector<uint8_t>(1800, 0));
    std::vector<uint8_t> buffer(1800, 0x5A);
    EXPECT_EQ(ntfs_undelete_to_buffer(&s.ctx, buffer.data(), buffer.size(), number, ""), -2);
    EXPECT_EQ(buffer, std::vector<uint8_t>(1800, 0));
}

// The same for a live file: both copies report the failure instead of a short or
// wrong file.
TEST(NtfsHostileRecords, LiveFileWithARunPastTheVolume)
{
    std::vector<uint8_t> image = volume_bytes();
    uint32_t number = patch_record(image, u"rootfile.txt", [](std::vector<uint8_t> &r) {
        uint32_t a = attribute_offset(r, 0x80);
        ASSERT_NE(r[a + 8], 0) << "the fixture's file must be non-resident";
        const uint8_t run[] = {0x41, 0x01, 0xF0, 0xFF, 0xFF, 0x7F, 0x00};
        memcpy(&r[a + r[a + 32]], run, sizeof(run));
    });
    mounted_t m(testsupport::mem_disk_new(image), 0);
    ASSERT_EQ(m.open_result, 0);
    std::string out = testsupport::scratch_dir("ntfs_hostile_live_run");
    m.ctx.output_folder = const_cast<char *>(out.c_str());
    file_entry_t entry{};
    entry.inode = number;
    snprintf(m.ctx.path, sizeof(m.ctx.path), "/rootfile.txt");
    EXPECT_EQ(ntfs_copy(m.disk, &m.part, &m.ctx, &entry), -1);
    EXPECT_EQ(ntfs_undelete_to_file(&m.ctx, number, ""), -2);
    std::vector<uint8_t> buffer(2222, 0x5A);
    EXPECT_EQ(ntfs_undelete_to_buffer(&m.ctx, buffer.data(), buffer.size(), number, ""), -2);
    EXPECT_EQ(buffer, std::vector<uint8_t>(2222, 0));
}

// Parent references that loop: the path walk ends, keeping what it built.
TEST(NtfsHostileRecords, ParentLoopsEnd)
{
    const std::vector<uint8_t> clean = volume_bytes();
    const uint32_t a = find_record_by_name(clean, 0, u"a");
    const uint32_t b = find_record_by_name(clean, 0, u"b");
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    auto parent_to = [](uint32_t target) {
        return [target](std::vector<uint8_t> &r) {
            uint32_t at = attribute_offset(r, 0x30);
            put32(&r[at + r[at + 20]], target); // low 32 bits of the 48-bit number
        };
    };
    struct loop_case_t {
        const char *what;
        const char16_t *patched;
        uint32_t target;
        const char *expected;
    };
    const loop_case_t cases[] = {
        {"a folder that is its own parent", u"b", b, "b/y.txt"},
        {"two folders that are each other's parent", u"a", b, "a/b/y.txt"},
    };
    for (const loop_case_t &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> image = clean;
        patch_record(image, c.patched, parent_to(c.target));
        scanned_t s(image);
        EXPECT_TRUE(s.names.count(c.expected));
        EXPECT_FALSE(s.names.count("/a/b/y.txt"));
        EXPECT_TRUE(s.names.count("/d/five.bin"));
    }
}

// A live record that can't be read leaves its siblings listed.
TEST(NtfsHostileRecords, UnreadableLiveRecordLeavesItsSiblingsListed)
{
    std::vector<uint8_t> image = volume_bytes();
    patch_record(image, u"rootfile.txt", nullptr, [](uint8_t *r) { memcpy(r, "BAAD", 4); });
    mounted_t m(testsupport::mem_disk_new(image), 0);
    ASSERT_EQ(m.open_result, 0);
    std::map<std::string, listed_t> tree = walk_live_tree(m.disk, &m.part, &m.ctx);
    EXPECT_FALSE(tree.count("/rootfile.txt"));
    for (const char *sibling : {"/small.txt", "/sparse_runs.bin", "/streams.txt", "/a/b/x.txt", "/中文文件名.txt"})
        EXPECT_TRUE(tree.count(sibling)) << sibling;
}

} // namespace
