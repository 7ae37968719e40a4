// FAT folder entries built by hand, one table row per rule of the entry parser: short
// names and their case, long-name sets live and deleted, the 0xE5 rules, what ends a
// parse.
#include "file_recovery/disk/time_util.h"
#include "file_recovery/fs/dir_holes.h"
#include "file_recovery/fs/fat/fat_internal.h"
#include "listing_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>

namespace {

using entry_t = std::array<uint8_t, 32>;

// Builds one 32-byte 8.3 entry: the name in bytes 0 to 10, attributes at 11, case flags at 12, the
// cluster split with its high half at 20 to 21 and its low half at 26 to 27, and the size at 28 to
// 31. For example, cluster 0x12345 puts 0x01 at byte 20, 0x45 at byte 26 and 0x23 at byte 27.
entry_t short_entry(const char *name11, uint8_t attr = 0x20, uint32_t cluster = 5, uint32_t size = 100,
                    uint8_t case_flags = 0)
{
    entry_t e{};
    memcpy(e.data(), name11, 11);
    e[11] = attr;
    e[12] = case_flags;
    e[20] = uint8_t(cluster >> 16), e[21] = uint8_t(cluster >> 24);
    e[26] = uint8_t(cluster), e[27] = uint8_t(cluster >> 8);
    memcpy(&e[28], &size, 4);
    e[22] = 0x00, e[23] = 0x60; // 12:00:00
    e[24] = 0x21, e[25] = 0x52; // 2021-01-01
    return e;
}

// The long-name parts of a name in disk order (the part holding the end first).
std::vector<entry_t> long_parts(const std::u16string &name, uint8_t checksum = 0x42, bool deleted = false)
{
    // Byte offsets of the 13 UTF-16 units that one long-name entry holds: 5 units, then 6, then 2.
    static const int slots[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    std::u16string units = name;
    // A name that does not fill its last part gets a 0 terminator and then 0xFFFF padding. "x"
    // becomes x, 0 and eleven 0xFFFF, which is one part. A name of exactly 13 units gets no
    // terminator at all.
    if (units.size() % 13 != 0)
        units += u'\0';
    while (units.size() % 13 != 0)
        units += u'\xFFFF';
    size_t parts = units.size() / 13;
    std::vector<entry_t> out;
    // The parts are emitted from the highest ordinal down, and the first one emitted carries the
    // 0x40 mark. A deleted part has its ordinal byte replaced by 0xE5, so it keeps no ordinal.
    for (size_t p = parts; p >= 1; p--) {
        entry_t e{};
        e[0] = deleted ? 0xE5 : uint8_t(p | (p == parts ? 0x40 : 0));
        e[11] = 0x0F;
        // Every part gets the same checksum unless a caller overwrites one, as the bad-checksum
        // row does.
        e[13] = checksum;
        for (int k = 0; k < 13; k++) {
            char16_t u = units[(p - 1) * 13 + k];
            e[slots[k]] = uint8_t(u), e[slots[k] + 1] = uint8_t(u >> 8);
        }
        out.push_back(e);
    }
    return out;
}

// Takes a by value, appends b and returns the joined copy, so table rows can be written inline.
std::vector<entry_t> with(std::vector<entry_t> a, const std::vector<entry_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Status is 1 for a deleted entry and 0 for a live one in the expectations below. The equality
// operator and PrintTo let EXPECT_EQ compare vectors of these and print a readable failure.
struct parsed_t {
    std::string name;
    uint32_t status;
    bool operator==(const parsed_t &o) const { return name == o.name && status == o.status; }
};

void PrintTo(const parsed_t &p, std::ostream *os)
{
    *os << "{" << p.name << ", " << p.status << "}";
}

// Joins the entries into one buffer, parses it with the given flags and returns each listed
// entry's name and status in list order, then frees the list.
std::vector<parsed_t> parse(const std::vector<entry_t> &entries, uint32_t flags)
{
    std::vector<uint8_t> buffer;
    for (auto &e : entries)
        buffer.insert(buffer.end(), e.begin(), e.end());
    list_head_t list;
    list_init(&list);
    fat_parse_dir_entries(buffer.data(), uint32_t(buffer.size()), flags, &list);
    std::vector<parsed_t> out;
    list_for_each(pos, &list) {
        out.push_back({FILE_ENTRY(pos)->name, FILE_ENTRY(pos)->status});
    }
    free_entry_list(&list);
    return out;
}

// Deleted entries are asked for, and cluster numbers are read as FAT16.
const uint32_t listed = LIST_FLAG_DELETED | LIST_FLAG_FAT16;

TEST(FatEntries, ParserRules)
{
    // A long name followed by a volume label (attribute 0x08) and then a file: the rows expect
    // neither the label nor the long name, only AFTER.TXT under its short name.
    std::vector<entry_t> label_then_file = long_parts(u"named by a label");
    label_then_file.push_back(short_entry("VOLUME     ", 0x08, 0));
    label_then_file.push_back(short_entry("AFTER   TXT"));
    std::vector<entry_t> bad_checksum = long_parts(u"a name in two parts!!");
    // Index 1 is the part holding the name's start, since parts are stored end first; its
    // different checksum leaves only the short name.
    bad_checksum[1][13] = 0x77;
    bad_checksum.push_back(short_entry("ANAMEI~1TXT"));
    std::vector<entry_t> long_run;
    // 79 single-part deleted long entries before a deleted short entry: beyond 78 parts the run
    // gives no long name, and the short name is listed with '_' for its 0xE5 byte.
    for (int i = 0; i < 79; i++)
        long_run.push_back(long_parts(u"x", 0x11, true)[0]);
    long_run.push_back(short_entry("\xe5" "BC     TXT"));
    // The all-zero entry ends the parse, so HIDDEN is never reached.
    std::vector<entry_t> after_end = {short_entry("FIRST   TXT"), entry_t{}, short_entry("HIDDEN  TXT")};
    std::vector<entry_t> blank_name = {short_entry("           "), short_entry("HIDDEN  TXT")};

    struct {
        const char *rule;
        std::vector<entry_t> entries;
        uint32_t flags;
        std::vector<parsed_t> expected;
    } rows[] = {
        {"deleted 8.3 name of blanks", {short_entry("\xe5       TXT")}, listed, {{"_.TXT", 1}}},
        {"deleted 8.3 name with a zero byte", {short_entry("\xe5" "A\0     TXT")}, listed, {}},
        {"deleted 8.3 name without a cluster", {short_entry("\xe5OST    TXT", 0x20, 0)}, listed, {}},
        {"deleted entries not asked for", {short_entry("\xe5OST    TXT")}, LIST_FLAG_FAT16, {}},
        {"deleted long name without a cluster",
         with(long_parts(u"deleted long name.txt", 0x42, true), {short_entry("\xe5" "ELETE~1TXT", 0x20, 0)}),
         listed,
         {{"deleted long name.txt", 1}}},
        {"deleted long name not asked for",
         with(long_parts(u"deleted long name.txt", 0x42, true), {short_entry("\xe5" "ELETE~1TXT")}),
         LIST_FLAG_FAT16,
         {}},
        {"long name beginning with U+65E5", with(long_parts(u"日记.txt"), {short_entry("__~1    TXT")}), listed,
         {{"日记.txt", 0}}},
        {"long name whose text begins with byte 0xE5", with(long_parts(u"就绪.txt"), {short_entry("__~1    TXT")}),
         listed, {{"就绪.txt", 0}}},
        {"long name of three parts", with(long_parts(u"A name of thirty-one characters"), {short_entry("ANAMEO~1   ")}),
         listed, {{"A name of thirty-one characters", 0}}},
        {"8.3 name kept in lower case", {short_entry("README  TXT", 0x20, 5, 1, 0x18)}, listed, {{"readme.txt", 0}}},
        {"8.3 name with a lower-case base only", {short_entry("README  TXT", 0x20, 5, 1, 0x08)}, listed,
         {{"readme.TXT", 0}}},
        {"first byte 0x05 stands for a CP936 lead byte 0xE5", {short_entry("\x05\xb0      TXT")}, listed,
         {{"灏.TXT", 0}}},
        {"long-name set with a wrong checksum", bad_checksum, listed, {{"ANAMEI~1.TXT", 0}}},
        {"long name before a volume label", label_then_file, listed, {{"AFTER.TXT", 0}}},
        {"deleted run ended by a live entry",
         with(long_parts(u"old name.txt", 0x42, true), {short_entry("LIVE    TXT")}), listed, {{"LIVE.TXT", 0}}},
        {"deleted folder's own entries",
         {short_entry("\xe5          ", 0x10, 7), short_entry("\xe5.         ", 0x10, 3), short_entry("\xe5UB        ", 0x10, 9)},
         listed,
         {{".", 1}, {"..", 1}, {"_UB", 1}}},
        {"deleted run longer than 78 parts", long_run, listed, {{"_BC.TXT", 1}}},
        {"end marker", after_end, listed, {{"FIRST.TXT", 0}}},
        {"blank name ends the parse", blank_name, listed, {}},
    };
    // Each row is parsed on its own, and the rule names the failing row.
    for (auto &row : rows)
        EXPECT_EQ(row.expected, parse(row.entries, row.flags)) << row.rule;
}

TEST(FatEntries, FieldsOfAnEntry)
{
    // UTC is chosen before init_time_offset so the FAT local time below compares as UTC.
    listing::use_utc();
    init_time_offset();
    struct {
        uint32_t flags;
        uint32_t cluster;
        uint8_t attr;
        uint32_t inode;
        // The cluster is cut to the type's width: FAT12 keeps 12 bits (0x12345 to 0x345), FAT16
        // keeps 16 (0x2345), and no type flag keeps 28 (0xF2345678 to 0x02345678). The read-only
        // attribute 0x21 turns mode 0755 into 0555 (0x816D), and 0x10 gives a folder mode.
        uint32_t mode;
    } rows[] = {
        {LIST_FLAG_DELETED | LIST_FLAG_FAT12, 0x12345, 0x20, 0x345, 0x81ED},
        {LIST_FLAG_DELETED | LIST_FLAG_FAT16, 0x12345, 0x21, 0x2345, 0x816D},
        {LIST_FLAG_DELETED, 0xF2345678, 0x10, 0x02345678, 0x41ED},
    };
    for (auto &r : rows) {
        entry_t e = short_entry("FILE    BIN", r.attr, r.cluster, 123456);
        list_head_t list;
        list_init(&list);
        fat_parse_dir_entries(e.data(), 32, r.flags, &list);
        ASSERT_FALSE(list_is_empty(&list));
        const file_entry_t *f = FILE_ENTRY(list.next);
        EXPECT_EQ(r.inode, f->inode);
        EXPECT_EQ(r.mode, f->mode);
        EXPECT_EQ(123456u, f->size);
        // 2021-01-01 12:00:00 UTC
        EXPECT_EQ(1609502400, f->mtime);
        EXPECT_EQ(f->mtime, f->atime);
        EXPECT_EQ(f->mtime, f->ctime);
        free_entry_list(&list);
    }
}

// A folder read over sectors that failed (zeros, noted as holes): 512-byte sectors of
// 16 entries. A hole is neither the folder's end nor entries, and a set it cuts keeps
// only what is sound.
using sector_t = std::vector<entry_t>;
// The parser skips a deleted entry without a cluster, so this fills sectors without being listed.
const entry_t unlisted = short_entry("\xe5NLISTED TXT", 0x20, 0); // a deleted entry without a cluster

// The entries at the end of a sector (unlisted ones before them) or at its start.
sector_t at_end(const std::vector<entry_t> &entries)
{
    sector_t out(16 - entries.size(), unlisted);
    out.insert(out.end(), entries.begin(), entries.end());
    return out;
}
sector_t at_start(const std::vector<entry_t> &entries)
{
    sector_t out = entries;
    out.resize(16, unlisted);
    return out;
}

// The folder's bytes, zeros in the failed sectors, and its holes (neighbours joined, as
// the folder's read notes them).
struct failed_folder_t {
    std::vector<uint8_t> buffer;
    std::vector<dir_hole_t> runs;
    // The returned view points into runs, so the folder must outlive it.
    dir_holes_t holes() { return {runs.data(), uint32_t(runs.size()), uint32_t(runs.size())}; }
};

// Each sector becomes exactly 512 bytes, and a failed one is zeroed. Adjacent failed sectors share
// one run: failed {1, 2} gives a single hole from 512 to 1536.
failed_folder_t with_holes(const std::vector<sector_t> &sectors, const std::set<size_t> &failed)
{
    failed_folder_t f;
    for (size_t i = 0; i < sectors.size(); i++) {
        const size_t at = f.buffer.size();
        for (const entry_t &e : sectors[i])
            f.buffer.insert(f.buffer.end(), e.begin(), e.end());
        f.buffer.resize(at + 512);
        if (failed.count(i) != 0) {
            std::fill(f.buffer.begin() + long(at), f.buffer.end(), 0);
            if (!f.runs.empty() && f.runs.back().to == at)
                f.runs.back().to = uint32_t(at + 512);
            else
                f.runs.push_back({uint32_t(at), uint32_t(at + 512)});
        }
    }
    return f;
}

// Unlike parse, this goes through fat_parse_folder, which is given the holes as well as the bytes.
std::vector<parsed_t> parse_with_holes(const std::vector<sector_t> &sectors, const std::set<size_t> &failed)
{
    failed_folder_t f = with_holes(sectors, failed);
    std::vector<uint8_t> &buffer = f.buffer;
    const dir_holes_t holes = f.holes();
    list_head_t list;
    list_init(&list);
    fat_parse_folder(buffer.data(), uint32_t(buffer.size()), &holes, listed, &list);
    std::vector<parsed_t> out;
    list_for_each(pos, &list) {
        out.push_back({FILE_ENTRY(pos)->name, FILE_ENTRY(pos)->status});
    }
    free_entry_list(&list);
    return out;
}

TEST(FatEntries, SectorsThatFailed)
{
    // 31 characters plus a terminator fill three parts, and the 21-character deleted name fills
    // two. "thirteen char" fills one part exactly, with no terminator.
    const std::vector<entry_t> three = long_parts(u"A name of thirty-one characters");
    const std::vector<entry_t> gone = long_parts(u"deleted long name.txt", 0x42, true);
    const std::vector<entry_t> thirteen = long_parts(u"thirteen char", 0x42, true);
    const entry_t a = short_entry("A       TXT"), b = short_entry("B       TXT");
    const entry_t three_short = short_entry("ANAMEO~1   ");
    const entry_t gone_short = short_entry("\xe5" "ELETE~1TXT");
    const entry_t thirteen_short = short_entry("\xe5HIRTE~1   ");
    struct {
        const char *rule;
        std::vector<sector_t> sectors;
        std::set<size_t> failed;
        std::vector<parsed_t> expected;
    } rows[] = {
        {"a failed sector is not the folder's end", {at_start({a}), at_start({}), at_start({b})}, {1},
         {{"A.TXT", 0}, {"B.TXT", 0}}},
        {"an end in a sector that read ends the folder", {at_start({a, entry_t{}}), at_start({}), at_start({b})},
         {1}, {{"A.TXT", 0}}},
        {"a live set whose first parts failed is named by its short entry",
         {at_end({three[0], three[1]}), at_start({three[2], three_short, b})}, {0},
         {{"ANAMEO~1", 0}, {"B.TXT", 0}}},
        {"a live set whose short entry failed is dropped", {at_end(three), at_start({}), at_start({b})}, {1},
         {{"B.TXT", 0}}},
        {"a live set whole after a failed sector", {at_start({}), at_start(with(three, {three_short}))}, {0},
         {{"A name of thirty-one characters", 0}}},
        {"a deleted name cut at its end is named by its short entry",
         {at_end({gone[0]}), at_start({gone[1], gone_short})}, {0}, {{"_ELETE~1.TXT", 1}}},
        {"a deleted name whole after a failed sector", {at_start({}), at_start(with(gone, {gone_short}))}, {0},
         {{"deleted long name.txt", 1}}},
        {"a deleted name of 13 characters right after a failed sector may be cut",
         {at_start({}), at_start(with(thirteen, {thirteen_short}))}, {0}, {{"_HIRTE~1", 1}}},
        {"the same name not right after it", {at_start({}), at_start(with({unlisted}, with(thirteen, {thirteen_short})))},
         {0}, {{"thirteen char", 1}}},
    };
    for (auto &row : rows)
        EXPECT_EQ(row.expected, parse_with_holes(row.sectors, row.failed)) << row.rule;
}

// A cluster reached by a guess (1 KiB, the folder's second) is judged on what read of
// it: entries in its first sector, a file's text in its second. A failed sector's zeros
// are no end mark that vouches for what follows them.
TEST(FatEntries, AGuessedClusterIsJudgedOnWhatReadOfIt)
{
    const sector_t entries = at_start({short_entry("A       TXT")});
    // 16 entries of file text, a 21-character phrase repeated over 512 bytes.
    sector_t text(16);
    for (size_t i = 0; i < 16 * 32; i++)
        text[i / 32][i % 32] = uint8_t("some text of a file, "[i % 21]);
    struct {
        std::set<size_t> failed;
        bool taken;
    } rows[] = {
        {{}, false},        // the text
        {{3}, true},        // the text did not read: entries only
        {{2}, false},       // the text after a failed first sector
        {{1, 2}, false},    // ... failed with the sector before the cluster
        {{0}, false},       // a hole before the cluster hides nothing of it
        {{2, 3}, true},     // nothing of it read
    };
    for (auto &row : rows) {
        // Four sectors; the guessed cluster covers bytes 1024 to 2048, the entries sector 2 and
        // the text sector 3. Failed {1, 2} makes one hole from 512 to 1536 that begins before the
        // cluster.
        failed_folder_t f = with_holes({entries, entries, entries, text}, row.failed);
        const dir_holes_t holes = f.holes();
        EXPECT_EQ(row.taken, dir_stretches_pass(f.buffer.data(), 1024, 2048, &holes, fat_cluster_holds_entries))
            << ::testing::PrintToString(row.failed);
    }
}

} // namespace
