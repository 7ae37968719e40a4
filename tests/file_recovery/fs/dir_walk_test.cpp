// The walk that collects a partition's files, over a file system made of tables: what
// each mode collects, how paths are formed, how cycles, depth and long paths end it;
// and the entry order, the mode text and the listing written to the log.
#include "file_recovery/disk/alloc.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/fs/dir_ctx.h"
#include "listing_support.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>

namespace {

// One folder entry of the table-made file system; the defaults make it live with no time, and a
// time only matters when several entries claim one folder.
struct node_t {
    std::string name;
    uint32_t inode;
    bool dir;
    uint32_t status = FILE_STATUS_LIVE;
    int64_t mtime = 0;
};

// Folder inode to its entries, read by table_read_dir; each test replaces it whole. An inode
// missing from it reads as an empty folder.
std::map<uint32_t, std::vector<node_t>> tree;
std::vector<std::pair<uint32_t, uint32_t>> reads; // inode read, inode of ctx->dir_entry (or ~0)

// Stands in for a file system's folder reader: it logs the call, then appends one fresh entry per
// node, with 0x41ED or 0x81ED as the folder or file mode and size 10.
int table_read_dir(disk_dev_t *, const part_rec_t *, dir_ctx_t *ctx, uint32_t inode, list_head_t *list)
{
    reads.push_back({inode, ctx->dir_entry != nullptr ? ctx->dir_entry->inode : ~0u});
    for (auto &n : tree[inode]) {
        auto *e = static_cast<file_entry_t *>(zalloc_or_die(sizeof(file_entry_t)));
        e->name = dup_string(n.name.c_str());
        e->inode = n.inode;
        e->mode = n.dir ? 0x41ED : 0x81ED;
        e->size = 10;
        e->status = n.status;
        e->mtime = n.mtime;
        list_append(&e->list, list);
    }
    return 0;
}

struct walk_result_t {
    std::vector<std::string> paths;
    int result;
};

// Walks the table from inode 0 with no disk or partition and returns the collected names, which
// the walk has made full paths. Each call clears reads first, so reads describes only the latest
// walk.
walk_result_t walk(int mode)
{
    reads.clear();
    list_head_t found;
    list_init(&found);
    dir_ctx_t ctx = {};
    strcpy(ctx.path, "/");
    ctx.read_dir = table_read_dir;
    ctx.result_list = &found;
    ctx.recovery_mode = mode;
    walk_result_t out;
    out.result = dir_partition(nullptr, nullptr, &ctx, 0);
    // The walk builds paths in ctx.path and must restore it to the starting folder when done.
    EXPECT_STREQ("/", ctx.path);
    list_for_each(pos, &found) {
        out.paths.push_back(FILE_ENTRY(pos)->name);
    }
    free_entry_list(&found);
    return out;
}

TEST(DirWalk, ModeOneCollectsDeletedFilesModeThreeAll)
{
    const uint32_t D = FILE_STATUS_DELETED;
    tree = {
        {0, {{".", 0, true}, {"live.txt", 10, false}, {"gone.txt", 11, false, D}, {"Docs", 2, true},
             {"Old", 3, true, D}}},
        {2, {{".", 2, true}, {"..", 0, true}, {"a.txt", 12, false}, {"b.txt", 13, false, D}}},
        {3, {{".", 3, true}, {"..", 0, true}, {"kept.txt", 14, false}, {"lost.txt", 15, false, D}}},
    };
    // Mode 1 keeps only deleted files but still descends live Docs and deleted Old; live kept.txt
    // in a deleted folder is left out. Folders themselves never appear, and "." and ".." are not
    // followed.
    EXPECT_EQ((std::vector<std::string>{"/gone.txt", "/Docs/b.txt", "/Old/lost.txt"}), walk(1).paths);
    EXPECT_EQ((std::vector<std::string>{"/live.txt", "/gone.txt", "/Docs/a.txt", "/Docs/b.txt", "/Old/kept.txt",
                                        "/Old/lost.txt"}),
              walk(3).paths);
    // The reader learns which entry it is asked for; the starting folder has none.
    EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{0, ~0u}, {2, 2}, {3, 3}}), reads);
}

TEST(DirWalk, CyclesAndFoldersMetAgainAreReadOnce)
{
    tree = {
        {0, {{"A", 2, true}, {"B", 3, true}}},
        {2, {{".", 2, true}, {"..", 0, true}, {"self", 2, true}, {"f.txt", 10, false}}},
        {3, {{"up", 2, true}, {"again", 3, true}, {"reused", 4, true, FILE_STATUS_DELETED}, {"C", 4, true}}},
        {4, {{"back to A", 2, true}, {"g.txt", 11, false}}},
    };
    // Folder 2 is met as A, as self and as up, and folder 4 as reused and C, yet each of 0, 2, 3
    // and 4 is read once.
    auto r = walk(3);
    // The live entry names the folder that holds its cluster now.
    EXPECT_EQ((std::vector<std::string>{"/A/f.txt", "/B/C/g.txt"}), r.paths);
    // Inodes 0, 2, 3 and 4, one read each.
    EXPECT_EQ(4u, reads.size());
}

// Several entries claim one folder (a folder renamed or moved leaves its old entry
// behind, deleted): the live one names it, else the one written last; on a tie the
// first met. The folder is read once, through the first entry met.
TEST(DirWalk, AFolderClaimedTwiceTakesTheNameWrittenLast)
{
    const uint32_t D = FILE_STATUS_DELETED;
    struct {
        const char *what;
        std::vector<node_t> root, other;
        std::string path;
    } cases[] = {
        {"renamed in place", {{"Old", 5, true, D, 100}, {"New", 5, true, D, 200}}, {}, "/New/f.txt"},
        {"written last, met first", {{"New", 5, true, D, 200}, {"Old", 5, true, D, 100}}, {}, "/New/f.txt"},
        {"a tie keeps the first met", {{"Old", 5, true, D, 0}, {"New", 5, true, D, 0}}, {}, "/Old/f.txt"},
        {"moved to a folder read later",
         {{"Old", 5, true, D, 100}, {"Other", 6, true, D, 150}},
         {{"New", 5, true, D, 200}},
         "/Other/New/f.txt"},
        {"moved out of a folder read earlier",
         {{"Other", 6, true, D, 150}, {"New", 5, true, D, 200}},
         {{"Old", 5, true, D, 100}},
         "/New/f.txt"},
        {"live before a later deleted one", {{"Live", 5, true, 0, 100}, {"Gone", 5, true, D, 300}}, {}, "/Live/f.txt"},
        {"live after an earlier deleted one", {{"Gone", 5, true, D, 300}, {"Live", 5, true, 0, 100}}, {}, "/Live/f.txt"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The file sits in folder 5; inode 6 is the folder Other that may hold another claim on
        // it.
        tree = {{0, c.root}, {6, c.other}, {5, {{"f.txt", 10, false, D}}}};
        // Mode 1 is used since every entry here is deleted.
        EXPECT_EQ(std::vector<std::string>{c.path}, walk(1).paths);
        size_t folder_reads = 0;
        for (auto &r : reads)
            folder_reads += r.first == 5;
        EXPECT_EQ(1u, folder_reads);
    }
    // Hostile: each folder holds a later entry for the other. An entry inside the
    // folder it claims never names it, so both are still listed, once.
    tree = {
        {0, {{"A", 5, true, D, 100}, {"B", 6, true, D, 100}}},
        {5, {{"B2", 6, true, D, 300}, {"a.txt", 10, false, D}}},
        {6, {{"A2", 5, true, D, 300}, {"b.txt", 11, false, D}}},
    };
    // B2 (time 300) beats B (100) for folder 6, but A2 lies inside folder 5 through B2, so A keeps
    // folder 5. Output is depth first in reader order: B2's file before a.txt.
    EXPECT_EQ((std::vector<std::string>{"/A/B2/b.txt", "/A/a.txt"}), walk(1).paths);
}

TEST(DirWalk, NestingStopsAt256Folders)
{
    tree.clear();
    // Builds the chain 0, 2, 3, ... 301: each folder holds one subfolder "d" and one file "f".
    for (uint32_t i = 0; i < 300; i++)
        tree[i == 0 ? 0 : i + 1] = {{"d", i + 2, true}, {"f", 100000 + i, false}};
    auto r = walk(3);
    // Hitting the depth limit is not an error.
    EXPECT_EQ(0, r.result);
    EXPECT_EQ(256u, reads.size());
    EXPECT_EQ(256u, r.paths.size());
    // Depth first puts the deepest file first: 255 "/d" segments of 2 bytes plus "/f" gives 512.
    EXPECT_EQ(2u * 255 + 2, r.paths.front().size()); // "/d" 255 times, then "/f"
}

TEST(DirWalk, NamesJoinPathsSafelyAndPathsStayUnder1023Bytes)
{
    std::string fits(1021, 'n'), too_long(1022, 'n');
    tree = {
        {0, {{"../x", 2, true}, {"..", 3, true}, {fits, 4, true}, {too_long, 5, true}}},
        {2, {{"a/b\\c", 10, false}}},
        {3, {{"never.txt", 11, false}}},
        {4, {{"f", 12, false}}},
        {5, {{"never.txt", 13, false}}},
    };
    auto r = walk(3);
    // Slashes and backslashes in names become underscores, and an entry named ".." is not
    // followed. "/" plus the 1021-byte name is 1022 bytes and is still read; with 1022 bytes the
    // folder is skipped.
    EXPECT_EQ((std::vector<std::string>{"/.._x/a_b_c", "/" + fits + "/f"}), r.paths);
}

file_entry_t *make_entry(const char *name, bool dir, uint32_t inode = 0)
{
    auto *e = static_cast<file_entry_t *>(zalloc_or_die(sizeof(file_entry_t)));
    e->name = dup_string(name);
    e->mode = dir ? 0x41ED : 0x81ED;
    e->inode = inode;
    return e;
}

// Expected: dot entries, then folders, then files, each group in unsigned byte order, equal names
// keeping input order (5 before 10, 1 before 7).
TEST(DirSort, FoldersFirstDotsFirstThenBytesStable)
{
    list_head_t list;
    list_init(&list);
    const struct {
        const char *name;
        bool dir;
        uint32_t tag;
    } input[] = {{"b", false, 1}, {"A", true, 2}, {"..", true, 3}, {"\xe6\x95\xb0", false, 4}, {"a", false, 5},
                 {".", true, 6},  {"b", false, 7}, {"B", true, 8},  {"ab", false, 9},          {"a", false, 10}};
    for (auto &i : input)
        list_append(&make_entry(i.name, i.dir, i.tag)->list, &list);
    // The 2000 equal "zz" entries check stability across merge passes, and must stay in append
    // order.
    for (int i = 0; i < 2000; i++) // enough for several merge levels
        list_append(&make_entry("zz", false, 100 + i)->list, &list);
    sort_entry_list(&list);
    std::vector<uint32_t> order;
    list_for_each(pos, &list) {
        order.push_back(FILE_ENTRY(pos)->inode);
        // back links were rebuilt
        EXPECT_EQ(pos, pos->next->prev);
    }
    std::vector<uint32_t> expected = {6, 3, 2, 8, 5, 10, 9, 1, 7};
    for (int i = 0; i < 2000; i++)
        expected.push_back(100 + i);
    expected.push_back(4); // bytes compare unsigned: UTF-8 after ASCII
    EXPECT_EQ(expected, order);
    // Returns how many entries it freed: 10 plus 2000.
    EXPECT_EQ(2010u, free_entry_list(&list));
    EXPECT_TRUE(list_is_empty(&list));
}

TEST(DirListing, ModeText)
{
    struct {
        uint32_t mode;
        const char *text;
    } rows[] = {{0x41ED, "drwxr-xr-x"}, {0x816D, "-r-xr-xr-x"}, {0x8124, "-r--r--r--"}, {0xA1FF, "lrwxrwxrwx"},
                {0x6000, "b---------"}, {0x2000, "c---------"}, {0x1000, "p---------"}, {0xC000, "s---------"},
                {0x0000, "?---------"}, {0x8FFF, "-rwsrwsrwt"}, {0x8E00, "---S--S--T"}};
    // 0x8FFF sets setuid, setgid and sticky with execute, shown s, s, t; 0x8E00 sets them without
    // execute, shown S, S, T. Type 0 gives '?'.
    for (auto &r : rows) {
        char out[11];
        mode_string(r.mode, out);
        EXPECT_STREQ(r.text, out) << std::hex << r.mode;
    }
}

TEST(DirListing, LogLinesAndRecentYears)
{
    // Dates are printed in UTC so the expected text does not depend on the host's zone.
    listing::use_utc();
    list_head_t list;
    list_init(&list);
    file_entry_t *old = make_entry("old.txt", false, 12);
    old->size = 1234;
    old->mtime = 1262347200; // 1 Jan 2010 12:00 UTC
    old->status = FILE_STATUS_DELETED;
    file_entry_t *none = make_entry("Sub", true, 7);
    list_append(&old->list, &list);
    list_append(&none->list, &list);
    dir_ctx_t ctx = {};
    strcpy(ctx.path, "/Docs");
    // With this flag each name is printed after the folder path, as in /Docs/old.txt.
    ctx.list_flags = LIST_FLAG_PATH_PREFIX;

    testsupport::LogCapture log;
    // Listing lines are written at info level; the old mask is restored so other tests see their
    // own logging.
    uint32_t mask = set_log_mask(LOG_LEVEL_INFO);
    int recent = log_directory_listing(&ctx, &list);
    set_log_mask(mask);
    // The entry with mtime 0 prints no date, and the deleted one is marked X.
    EXPECT_EQ(1, recent);
    EXPECT_EQ("Directory /Docs\n"
              "X     12 -rwxr-xr-x     0      0      1234  1-Jan-2010 12:00 /Docs/old.txt\n"
              "       7 drwxr-xr-x     0      0         0                   /Docs/Sub\n",
              log.text());
    old->mtime = 1420113600; // 2015
    // Once the only dated entry is in 2015 instead of 2010, the count is 0; a null ctx is
    // accepted.
    EXPECT_EQ(0, log_directory_listing(nullptr, &list));
    free_entry_list(&list);
}

} // namespace
