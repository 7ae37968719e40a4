// exFAT entry sets as the tools wrote them and as damage leaves them: files and folders
// stored without a chain whose table entries are stale, chain bounds, deleted sets,
// sets whose slots were reused, names longer or shorter than their entries.
#include "listing_support.h"

#include "file_recovery/fs/dir_holes.h"
#include "file_recovery/fs/exfat/exfat_internal.h"
#include "support/fixtures.h"
#include "support/mem_disk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace {

struct exfat_image_t {
    std::vector<uint8_t> bytes;
    uint64_t fat = 0, heap = 0;
    uint32_t cluster_size = 0, count = 0;

    exfat_image_t() : bytes(listing::read_image("exfat_dirs"))
    {
        const uint8_t *b = bytes.data();
        auto le32 = [&](int at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24; };
        fat = uint64_t(le32(80)) << b[108];
        heap = uint64_t(le32(88)) << b[108];
        cluster_size = 1u << (b[108] + b[109]);
        count = le32(92);
    }
    void set_fat(uint32_t c, uint32_t v) { memcpy(bytes.data() + fat + 4 * uint64_t(c), &v, 4); }
    uint8_t *cluster(uint32_t c) { return bytes.data() + heap + uint64_t(c - 2) * cluster_size; }
    // The stream extension entry of the set whose data starts at cluster c.
    uint8_t *stream_of(uint32_t c)
    {
        for (size_t at = heap; at + 32 <= bytes.size(); at += 32) {
            uint8_t *e = bytes.data() + at;
            uint32_t first;
            memcpy(&first, e + 20, 4);
            if (e[0] == 0xC0 && first == c)
                return e;
        }
        ADD_FAILURE() << "no stream entry for cluster " << c;
        return bytes.data();
    }
    std::unique_ptr<listing::walked_t> walk(int mode) const
    {
        return listing::walk_disk(testsupport::mem_disk_new(bytes), 4, mode);
    }
};

std::string manifest_sha(const std::string &path)
{
    for (auto &m : listing::read_manifest("exfat_dirs"))
        if (m.path == path)
            return m.sha256;
    ADD_FAILURE() << "not in the manifest: " << path;
    return "";
}

std::string copy_sha(listing::walked_t &w, const file_entry_t *e, int *result)
{
    std::vector<uint8_t> memory(e->size);
    *result = w.ctx.copy_to_memory(w.disk, &w.partition, &w.ctx, e, memory.data());
    return testsupport::sha256_bytes(memory.data(), memory.size());
}

TEST(ExfatHostile, NoChainFilesAndFoldersIgnoreStaleTableEntries)
{
    exfat_image_t img;
    uint32_t file = 0, flat = 0;
    std::string path;
    {
        auto w = img.walk(3);
        for (auto &e : w->entries())
            if (path.empty() && e.path.rfind("/Flat/", 0) == 0 && e.size > img.cluster_size + 100) {
                path = e.path;
                file = e.inode;
                ASSERT_NE(0u, e.flags & ENTRY_FLAG_CONTIGUOUS);
            }
        ASSERT_FALSE(path.empty());
        list_head_t root;
        list_init(&root);
        exfat_dir(w->disk, &w->partition, &w->ctx, 0, &root);
        list_for_each(pos, &root) {
            if (strcmp(FILE_ENTRY(pos)->name, "Flat") == 0)
                flat = FILE_ENTRY(pos)->inode;
        }
        free_entry_list(&root);
        ASSERT_GE(flat, 2u);
    }
    // Table entries left over from earlier files: a chain elsewhere, an end mark.
    img.set_fat(file, file + 40);
    img.set_fat(file + 1, 0xFFFFFFFF);
    img.set_fat(flat, 0xFFFFFFFF);
    img.set_fat(flat + 1, 0);

    auto w = img.walk(3);
    size_t in_flat = 0;
    for (auto &e : w->entries())
        in_flat += e.path.rfind("/Flat/", 0) == 0;
    EXPECT_EQ(300u, in_flat);
    const file_entry_t *e = w->find(path);
    ASSERT_NE(nullptr, e);
    int result = -9;
    EXPECT_EQ(manifest_sha(path), copy_sha(*w, e, &result));
    EXPECT_EQ(DIR_COPY_OK, result);
}

TEST(ExfatHostile, ChainBoundsAreTheClustersOfTheVolumeExactly)
{
    struct {
        const char *what;
        int next_is_last; // 1: the chain goes to the volume's last cluster; 0: one past it
    } cases[] = {{"last cluster followed", 1}, {"one past the last: the run continues", 0}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        exfat_image_t img;
        uint32_t c0;
        {
            auto w = img.walk(3);
            const file_entry_t *e = w->find("/Docs/plain.txt");
            ASSERT_NE(nullptr, e);
            ASSERT_GT(e->size, img.cluster_size);
            c0 = e->inode;
        }
        img.stream_of(c0)[1] &= uint8_t(~0x02); // now stored with a chain
        memset(img.cluster(img.count + 1), 0x5A, img.cluster_size);
        img.set_fat(c0, c.next_is_last ? img.count + 1 : img.count + 2);
        img.set_fat(img.count + 1, 0xFFFFFFFF);
        auto w = img.walk(3);
        const file_entry_t *e = w->find("/Docs/plain.txt");
        ASSERT_NE(nullptr, e);
        std::vector<uint8_t> memory(e->size);
        EXPECT_EQ(DIR_COPY_OK, w->ctx.copy_to_memory(w->disk, &w->partition, &w->ctx, e, memory.data()));
        std::vector<uint8_t> second(memory.begin() + img.cluster_size, memory.end());
        if (c.next_is_last)
            EXPECT_EQ(std::vector<uint8_t>(second.size(), 0x5A), second);
        else
            EXPECT_EQ(manifest_sha("/Docs/plain.txt"), testsupport::sha256_bytes(memory.data(), memory.size()));
    }
}

// Hand-built entry sets, parsed as one folder of a volume with 0x1000000 clusters.
struct set_spec_t {
    bool in_use = true;
    std::u16string name;
    uint32_t first = 100;
    uint64_t length = 1000;
    uint16_t attributes = 0x20;
    int name_length = -1;    // byte 3 of the stream entry; -1: the name's length
    int secondaries = -1;    // byte 1 of the file entry; -1: what the name needs
};

std::vector<uint8_t> entry_set(const set_spec_t &s)
{
    size_t name_entries = (s.name.size() + 14) / 15;
    std::vector<uint8_t> out(32 * (2 + name_entries), 0);
    uint8_t use = s.in_use ? 0x80 : 0;
    out[0] = 0x05 | use;
    out[1] = uint8_t(s.secondaries >= 0 ? s.secondaries : 1 + int(name_entries));
    memcpy(&out[4], &s.attributes, 2);
    out[12] = 0x00, out[13] = 0x60, out[14] = 0x21, out[15] = 0x52; // 2021-01-01 12:00
    out[32] = 0x40 | use;
    out[33] = 0x01;
    out[35] = uint8_t(s.name_length >= 0 ? s.name_length : int(s.name.size()));
    memcpy(&out[32 + 20], &s.first, 4);
    memcpy(&out[32 + 24], &s.length, 8);
    for (size_t k = 0; k < name_entries; k++) {
        uint8_t *e = &out[64 + 32 * k];
        e[0] = 0x41 | use;
        for (size_t i = 0; i < 15 && 15 * k + i < s.name.size(); i++)
            memcpy(e + 2 + 2 * i, &s.name[15 * k + i], 2);
    }
    return out;
}

struct parsed_t {
    std::string name;
    uint32_t status, inode;
};

std::vector<parsed_t> parse(const std::vector<uint8_t> &folder)
{
    exfat_priv_t priv = {};
    priv.cluster_count = 0x1000000;
    dir_ctx_t ctx = {};
    ctx.private_data = &priv;
    ctx.list_flags = LIST_FLAG_DELETED;
    list_head_t list;
    list_init(&list);
    exfat_parse_dir_entries(folder.data(), uint32_t(folder.size()), &ctx, &list);
    std::vector<parsed_t> out;
    list_for_each(pos, &list) {
        out.push_back({FILE_ENTRY(pos)->name, FILE_ENTRY(pos)->status, FILE_ENTRY(pos)->inode});
    }
    free_entry_list(&list);
    return out;
}

std::vector<uint8_t> folder_of(std::initializer_list<std::vector<uint8_t>> sets)
{
    std::vector<uint8_t> out;
    for (auto &s : sets)
        out.insert(out.end(), s.begin(), s.end());
    return out;
}

TEST(ExfatEntries, SetsDeletedDamagedAndOutOfRange)
{
    std::u16string long_name(255, u'数');
    set_spec_t deleted{false, u"deleted file.txt"};
    set_spec_t empty{true, u"empty.txt", 0, 0};
    set_spec_t last{true, u"last.txt", 0x1000001};
    set_spec_t past{true, u"past.txt", 0x1000002};
    set_spec_t big{true, u"beyond the old fixed limit.txt", 0xA00001};
    set_spec_t whole{true, long_name};
    set_spec_t short_count{true, u"cut at two", 100, 10, 0x20, 2};
    set_spec_t long_count{true, u"abc", 100, 10, 0x20, 200};
    std::string cjk;
    for (int i = 0; i < 255; i++)
        cjk += "数";
    auto got = parse(folder_of({entry_set(deleted), entry_set(empty), entry_set(last), entry_set(past),
                                entry_set(big), entry_set(whole), entry_set(short_count), entry_set(long_count)}));
    std::vector<std::pair<std::string, uint32_t>> names;
    for (auto &p : got)
        names.push_back({p.name, p.status});
    std::vector<std::pair<std::string, uint32_t>> expected = {
        {"deleted file.txt", 1}, {"last.txt", 0}, {"beyond the old fixed limit.txt", 0},
        {cjk, 0},                {"cu", 0},       {"abc", 0}};
    EXPECT_EQ(expected, names);
}

TEST(ExfatEntries, AReusedSlotEndsTheDeletedSetBeforeIt)
{
    // A deleted set of four secondaries whose last two slots now hold the start of a
    // live file: the live file is still listed, and so is what follows.
    auto old = entry_set({false, u"an old and long deleted name.txt"});
    auto live = entry_set({true, u"new.txt", 200});
    auto after = entry_set({true, u"after.txt", 300});
    std::vector<uint8_t> folder(old.begin(), old.begin() + 64 + 32); // file, stream, 1 of 2 names
    folder.insert(folder.end(), live.begin(), live.end());
    folder.insert(folder.end(), 32, 0); // an end-of-folder entry does not stop the walk
    folder.insert(folder.end(), after.begin(), after.end());
    auto got = parse(folder);
    ASSERT_EQ(3u, got.size());
    EXPECT_EQ("an old and long", got[0].name);
    EXPECT_EQ(1u, got[0].status);
    EXPECT_EQ("new.txt", got[1].name);
    EXPECT_EQ("after.txt", got[2].name);
}

// The clusters that a folder's entries in use name as the first of what they describe,
// which a guess past a lost table link never takes for the folder's: its files' and
// folders' (not a deleted set's, whose cluster may be the folder's own since), the
// bitmap's and the up-case table's; never a name's characters.
TEST(ExfatEntries, TheFirstClustersThatEntriesInUseName)
{
    std::vector<uint8_t> bitmap(32, 0);
    bitmap[0] = 0x81, bitmap[20] = 2;
    // A name whose 10th character lies where a stream entry keeps its first cluster.
    const std::vector<uint8_t> folder = folder_of(
        {bitmap, entry_set({true, u"live.txt", 200}), entry_set({false, u"gone.txt", 300}),
         entry_set({true, u"123456789\u0190", 500})});
    ASSERT_EQ(0x0190, folder[32 * 9 + 20] | folder[32 * 9 + 21] << 8) << "the name's 10th character";
    const struct {
        uint32_t cluster;
        bool named;
    } rows[] = {{200, true}, {500, true}, {2, true}, {300, false}, {400, false}, {100, false}};
    for (const auto &row : rows)
        EXPECT_EQ(row.named, exfat_entries_name_cluster(folder.data(), uint32_t(folder.size()), row.cluster))
            << row.cluster;
}

TEST(ExfatEntries, ASetCutByTheEndOfTheFolderKeepsWhatItHas)
{
    auto set = entry_set({true, u"twenty characters!!!"});
    set.resize(set.size() - 32);
    auto got = parse(set);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ("twenty characte", got[0].name);
}

// A folder read over 512-byte sectors that failed (zeros, noted as holes): a set cut
// by one keeps what lies before it, as a set cut by the folder's end does; entries
// after it belong to no set; the sets after it are listed.
TEST(ExfatEntries, SectorsThatFailed)
{
    auto sector = [](std::initializer_list<std::vector<uint8_t>> sets, bool at_end) {
        std::vector<uint8_t> s = folder_of(sets);
        s.insert(at_end ? s.begin() : s.end(), 512 - s.size(), 0);
        return s;
    };
    const std::vector<uint8_t> cut = entry_set({true, u"a name of forty characters, in three parts"});
    const std::vector<uint8_t> after = entry_set({true, u"after.txt", 300});
    const std::vector<uint8_t> lost_head(cut.begin() + 32, cut.end()); // all but its file entry
    struct {
        const char *rule;
        std::vector<std::vector<uint8_t>> sectors;
        std::set<size_t> failed;
        std::vector<std::string> expected;
    } rows[] = {
        {"name entries that failed", {sector({{cut.begin(), cut.begin() + 96}}, true), sector({}, false)}, {1},
         {"a name of forty"}},
        {"a stream entry that failed",
         {sector({{cut.begin(), cut.begin() + 32}}, true), sector({}, false), sector({after}, false)}, {1},
         {"after.txt"}},
        {"a file entry that failed", {sector({}, false), sector({lost_head, after}, false)}, {0}, {"after.txt"}},
        {"sets on both sides", {sector({after}, false), sector({}, false), sector({cut}, false)}, {1},
         {"after.txt", "a name of forty characters, in three parts"}},
    };
    exfat_priv_t priv = {};
    priv.cluster_count = 0x1000000;
    dir_ctx_t ctx = {};
    ctx.private_data = &priv;
    ctx.list_flags = LIST_FLAG_DELETED;
    for (auto &row : rows) {
        std::vector<uint8_t> folder;
        std::vector<dir_hole_t> runs;
        for (size_t i = 0; i < row.sectors.size(); i++) {
            if (row.failed.count(i) != 0) {
                row.sectors[i].assign(512, 0);
                runs.push_back({uint32_t(folder.size()), uint32_t(folder.size() + 512)});
            }
            folder.insert(folder.end(), row.sectors[i].begin(), row.sectors[i].end());
        }
        const dir_holes_t holes = {runs.data(), uint32_t(runs.size()), uint32_t(runs.size())};
        list_head_t list;
        list_init(&list);
        exfat_parse_folder(folder.data(), uint32_t(folder.size()), &holes, &ctx, &list);
        std::vector<std::string> names;
        list_for_each(pos, &list) {
            names.push_back(FILE_ENTRY(pos)->name);
        }
        free_entry_list(&list);
        EXPECT_EQ(row.expected, names) << row.rule;
    }
}

} // namespace
