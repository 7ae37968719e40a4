// Damaged and hostile master-file-table records, patched by hand into the fixture:
// the scan and the listing go on around them, never read outside a record, and a copy
// of a file whose clusters can't be read says so.
#include "ntfs_fixture.h"

#include "support/fixtures.h"
#include "support/limited_destination.h"
#include "support/mem_disk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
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
        EXPECT_TRUE(s.names.count("/rootdel.txt"));
        std::string out = testsupport::scratch_dir("ntfs_hostile_record");
        s.ctx.output_folder = const_cast<char *>(out.c_str());
        EXPECT_EQ(ntfs_undelete_to_file(&s.ctx, number, nullptr), -2);
        std::vector<uint8_t> buffer(900, 0x5A);
        EXPECT_EQ(ntfs_undelete_to_buffer(&s.ctx, buffer.data(), buffer.size(), number, nullptr), -2);
        // The export's copy of the entry: nothing was written, so nothing was exported.
        file_entry_t entry{};
        entry.inode = number;
        entry.name = const_cast<char *>("/a/b/y.txt");
        EXPECT_EQ(DIR_COPY_FAILED, ntfs_undelete_entry_to_file(&s.ctx, &entry));
        EXPECT_TRUE(std::filesystem::is_empty(out));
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
    EXPECT_FALSE(s.names.count("/rootdel.txt"));
    EXPECT_TRUE(s.names.count("/a/b/y.txt"));

    std::string out = testsupport::scratch_dir("ntfs_hostile_run");
    s.ctx.output_folder = const_cast<char *>(out.c_str());
    EXPECT_EQ(ntfs_undelete_to_file(&s.ctx, number, ""), -2);
    EXPECT_EQ(testsupport::read_file(out + "/rootdel.txt"), std::vector<uint8_t>(1800, 0));
    // The export's copy keeps the file, zeros where its clusters can't be read.
    file_entry_t entry{};
    entry.inode = number;
    entry.name = const_cast<char *>("/rootdel.txt");
    EXPECT_EQ(DIR_COPY_DAMAGED, ntfs_undelete_entry_to_file(&s.ctx, &entry));
    EXPECT_EQ(testsupport::read_file(out + "/rootdel (1).txt"), std::vector<uint8_t>(1800, 0));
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

namespace {

uint32_t le32_at(const uint8_t *p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Bytes of one index block, from the boot sector.
uint32_t index_block_size(const std::vector<uint8_t> &image)
{
    const int8_t per = static_cast<int8_t>(image[68]);
    const uint32_t cluster = (image[11] | (image[12] << 8)) * image[13];
    return per > 0 ? static_cast<uint32_t>(per) * cluster : 1u << -per;
}

// Renames, by hand, every name `from` of a folder's child (the parent's record number
// given) to `to`, no longer than `from`: in the child's record ($FILE_NAME) and in the
// folder's index, both keeping their lengths (the units past the new name are zeroed).
// Returns how many names were changed.
int rename_by_hand(std::vector<uint8_t> &image, uint32_t parent, const std::u16string &from, const std::u16string &to)
{
    const uint32_t record_size = find_record(image, 0, 0).size;
    const uint32_t index_size = index_block_size(image);
    int renamed = 0;
    for (uint64_t at = 0; at + 512 <= image.size(); at += 512) {
        const bool record = memcmp(image.data() + at, "FILE", 4) == 0;
        const bool index = memcmp(image.data() + at, "INDX", 4) == 0;
        if (!record && !index)
            continue;
        const record_ref_t ref{at, record ? record_size : index_size};
        if (at + ref.size > image.size())
            continue;
        std::vector<uint8_t> block = read_fixed_record(image, ref);
        bool changed = false;
        // A file name value: parent reference, then the name's length at 64, its
        // name space at 65 and its units from 66.
        for (size_t v = 0; v + 66 + 2 * from.size() <= block.size(); v++) {
            if (le32_at(&block[v]) != parent || block[v + 4] != 0 || block[v + 5] != 0 ||
                block[v + 64] != from.size() || block[v + 65] > 3 ||
                memcmp(&block[v + 66], from.data(), 2 * from.size()) != 0)
                continue;
            block[v + 64] = static_cast<uint8_t>(to.size());
            memset(&block[v + 66], 0, 2 * from.size());
            memcpy(&block[v + 66], to.data(), 2 * to.size());
            changed = true;
            renamed++;
        }
        if (changed)
            write_fixed_record(image, ref, block);
    }
    return renamed;
}

// Names from a damaged disk: files named "." and "..", a name holding separators and a
// control character, a folder named "/". The scan lists each deleted one under its
// parent path with every name one safe component, a file in the root at "/name"; the
// live walk lists the files named "." and ".." under safe names; every one of them is
// exported and previewed with its own bytes.
TEST(NtfsHostileNames, EveryNameBecomesOneSafeComponent)
{
    std::vector<uint8_t> image = volume_bytes();
    const uint32_t root = 5;
    const uint32_t a = find_record_by_name(image, 0, u"a");
    const uint32_t d = find_record_by_name(image, 0, u"d");
    ASSERT_NE(a, 0u);
    ASSERT_NE(d, 0u);
    // A live file's name is in its record and its folder's index; a deleted one's
    // (at least) in its record.
    const struct {
        uint32_t parent;
        std::u16string from, to;
        bool live;
    } renames[] = {
        {root, u"small.txt", u".", true},
        {d, u"small.txt", u".", false},
        {root, u"five.bin", u"..", true},
        {d, u"five.bin", u"..", false},
        {root, u"rootdel.txt", u"../../../x\x01", false},
        {a, u"b", u"/", true},
    };
    for (const auto &r : renames) {
        const int renamed = rename_by_hand(image, r.parent, r.from, r.to);
        if (r.live)
            ASSERT_EQ(2, renamed);
        else
            ASSERT_GE(renamed, 1);
    }

    const auto files = undelete_files();
    // Listed name -> the file whose bytes it holds.
    const std::pair<const char *, const char *> deleted[] = {
        {"/d/_.", "/d/small.txt"},
        {"/d/_..", "/d/five.bin"},
        {"/.._.._.._x_", "/rootdel.txt"},
        {"/a/_/y.txt", "/a/b/y.txt"},
    };
    const std::pair<const char *, const char *> live[] = {
        {"/_.", "/small.txt"},
        {"/_..", "/five.bin"},
        {"/a/_/x.txt", "/a/b/x.txt"},
    };
    mounted_t m(testsupport::mem_disk_new(image), 0);
    ASSERT_EQ(m.open_result, 0);
    m.ctx.result_list = &m.found;
    m.ctx.recovery_mode = 3;
    ASSERT_GT(ntfs_scan_deleted(m.volume(), &m.found, nullptr), 0);
    ASSERT_EQ(dir_open_and_collect(m.disk, &m.part, &m.ctx), 0);
    std::map<std::string, file_entry_t *> listed = entries_by_name(&m.found);
    for (const auto &[name, e] : listed) {
        EXPECT_EQ('/', name[0]) << name;
        for (unsigned char ch : name)
            EXPECT_GE(ch, 0x20) << name;
    }
    const std::string out = testsupport::scratch_dir("ntfs_hostile_names");
    int n = 0;
    auto expect_copies = [&](const char *name, const char *source) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(listed.count(name));
        file_entry_t *e = listed[name];
        const std::vector<uint8_t> &bytes = files.at(source);
        const std::string folder = out + "/" + std::to_string(n++);
        m.ctx.output_folder = const_cast<char *>(folder.c_str());
        ASSERT_EQ(0, ntfs_undelete_entry_to_file(&m.ctx, e));
        EXPECT_TRUE(testsupport::read_file(folder + strrchr(name, '/')) == bytes);
        std::vector<uint8_t> buffer(e->size);
        EXPECT_EQ(0, ntfs_undelete_entry_to_buffer(&m.ctx, e, buffer.data(), buffer.size()));
        EXPECT_TRUE(buffer == bytes);
    };
    for (const auto &[name, source] : deleted)
        expect_copies(name, source);
    for (const auto &[name, source] : live)
        expect_copies(name, source);
}

// A live file whose stream claims a data size of 1 TiB over one cluster: the copy holds
// what the runs hold (the file's bytes, then the rest of its cluster) and reports that
// the rest could not be copied; nothing of the claimed size is written.
TEST(NtfsHostileRecords, ForgedDataSizeIsNotCopiedBeyondTheRuns)
{
    std::vector<uint8_t> image = volume_bytes();
    const uint32_t number = patch_record(image, u"rootfile.txt", [](std::vector<uint8_t> &r) {
        const uint32_t a = attribute_offset(r, 0x80);
        ASSERT_NE(r[a + 8], 0) << "the fixture's file must be non-resident";
        put32(&r[a + 48], 0);
        put32(&r[a + 52], 1u << 8); // data size 2^40
    });
    mounted_t m(testsupport::mem_disk_new(image), 0);
    ASSERT_EQ(m.open_result, 0);
    const std::string out = testsupport::scratch_dir("ntfs_hostile_forged_size");
    m.ctx.output_folder = const_cast<char *>(out.c_str());
    EXPECT_EQ(-2, ntfs_undelete_to_file(&m.ctx, number, ""));
    std::vector<uint8_t> expected = undelete_files().at("/rootfile.txt");
    expected.resize(4096, 0);
    EXPECT_TRUE(testsupport::read_file(out + "/rootfile.txt") == expected);
}

// A live sparse file of 1 TiB (one hole) copied into a destination that holds 1 MiB:
// the copy ends at the first write that fails and reports it, instead of going on
// through the terabyte, and what it wrote is removed: nothing cut short stays under
// the file's name.
TEST(NtfsHostileRecords, ACopyEndsAtTheFirstFailedWrite)
{
    std::vector<uint8_t> image = volume_bytes();
    const uint32_t number = patch_record(image, u"rootfile.txt", [](std::vector<uint8_t> &r) {
        const uint32_t a = attribute_offset(r, 0x80);
        ASSERT_NE(r[a + 8], 0) << "the fixture's file must be non-resident";
        const uint8_t hole[] = {0x04, 0x00, 0x00, 0x00, 0x10, 0x00}; // 2^28 clusters, no position
        const uint32_t pairs = a + (r[a + 32] | (r[a + 33] << 8));
        ASSERT_GE(a + (r[a + 4] | (r[a + 5] << 8)) - pairs, sizeof(hole));
        memcpy(&r[pairs], hole, sizeof(hole));
        put32(&r[a + 24], (1u << 28) - 1); // highest cluster
        put32(&r[a + 28], 0);
        for (uint32_t at : {40u, 48u, 56u}) { // allocated, data and initialised size: 2^40
            put32(&r[a + at], 0);
            put32(&r[a + at + 4], 1u << 8);
        }
    });
    mounted_t m(testsupport::mem_disk_new(image), 0);
    ASSERT_EQ(m.open_result, 0);
    testsupport::LimitedDestination dest(testsupport::scratch_dir("ntfs_hostile_full"), 1 << 20);
    ASSERT_TRUE(dest.mounted || dest.limited);
    SCOPED_TRACE(dest.how());
    m.ctx.output_folder = const_cast<char *>(dest.path.c_str());
    EXPECT_EQ(DIR_COPY_FAILED, ntfs_undelete_to_file(&m.ctx, number, ""));
    EXPECT_TRUE(std::filesystem::is_empty(dest.path));
}

} // namespace
