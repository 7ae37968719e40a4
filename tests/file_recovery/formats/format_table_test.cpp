// The format table against the golden list of its 279 rows, and the enable list built
// over it.
#include "file_recovery/carve/format.h"
#include "file_recovery/carve/signature_index.h"
#include "file_recovery/formats/format_modules.h"
#include "file_recovery/formats/format_table.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Loads the golden format list from a tab-separated fixture and checks format_table against it row
// by row, including the null entry after the last row. It also checks that no descriptor or
// registration routine repeats, and that format_enable_list mirrors the table and that resetting a
// copy restores each row's enabled_by_default. Finally it checks that registering the enabled rows
// yields a null-terminated stats array with one entry per enabled row, and that the global
// signature index lists several expected extensions. Blank lines and lines starting with '#' in
// the fixture are skipped, and each other line needs exactly seven fields.
struct golden_row {
    unsigned index;
    std::string extension, description;
    uint64_t header_guard, max_size;
    int32_t recover;
    uint32_t enabled_by_default;
};

// A backslash followed by t or n becomes a tab or newline, and any other escaped character is kept
// as is. So "\\\\" becomes one backslash and "a\\tb" becomes a, tab, b. A lone trailing backslash
// is copied unchanged.
std::string unescape(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char c = s[++i];
            out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::vector<golden_row> golden()
{
    std::ifstream in(testsupport::fixture_path("format_table.tsv"));
    std::vector<golden_row> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, '\t'))
            f.push_back(field);
        // A bad field count fails the test, but the row is skipped so the numeric conversions
        // below never index past the fields.
        EXPECT_EQ(7u, f.size()) << line;
        if (f.size() != 7)
            continue;
        // Field order is index, extension, description, header_guard, max_size, recover,
        // enabled_by_default. The std::sto* calls throw on non-numeric text.
        rows.push_back({static_cast<unsigned>(std::stoul(f[0])), unescape(f[1]), unescape(f[2]),
                        std::stoull(f[3]), std::stoull(f[4]), static_cast<int32_t>(std::stol(f[5])),
                        static_cast<uint32_t>(std::stoul(f[6]))});
    }
    return rows;
}

TEST(FormatTable, RowsMatchTheGoldenListInOrder)
{
    const std::vector<golden_row> rows = golden();
    ASSERT_EQ(FORMAT_TABLE_SIZE, rows.size());
    for (size_t i = 0; i < rows.size(); i++) {
        const format_desc_t *d = format_table[i];
        SCOPED_TRACE("row " + std::to_string(rows[i].index) + " " + rows[i].extension);
        ASSERT_NE(nullptr, d);
        // Fixture indexes are 1-based, so the first row carries 1.
        EXPECT_EQ(i + 1, rows[i].index);
        EXPECT_EQ(rows[i].extension, d->extension);
        EXPECT_EQ(rows[i].description, d->description);
        EXPECT_EQ(rows[i].header_guard, d->header_guard);
        EXPECT_EQ(rows[i].max_size, d->max_size);
        EXPECT_EQ(rows[i].recover, d->recover);
        EXPECT_EQ(rows[i].enabled_by_default, d->enabled_by_default);
        EXPECT_NE(nullptr, d->register_signatures);
    }
    EXPECT_EQ(nullptr, format_table[FORMAT_TABLE_SIZE]);
}

TEST(FormatTable, EveryRowIsItsOwnModule)
{
    std::set<const format_desc_t *> descriptors;
    std::set<void (*)(format_stat_t *)> routines;
    for (unsigned i = 0; i < FORMAT_TABLE_SIZE; i++) {
        descriptors.insert(format_table[i]);
        routines.insert(format_table[i]->register_signatures);
    }
    // A set drops duplicates, so any pointer shared by two rows would leave fewer than
    // FORMAT_TABLE_SIZE entries.
    EXPECT_EQ(FORMAT_TABLE_SIZE, descriptors.size());
    EXPECT_EQ(FORMAT_TABLE_SIZE, routines.size());
    // Rows that share an extension are told apart by their routines.
    EXPECT_EQ(register_signatures_ext2_sb, format_ext2_sb.register_signatures);
    EXPECT_STREQ("ext2/ext3/ext4 Superblock", format_ext2_sb.description);
    EXPECT_EQ(register_signatures_ext2_fs, format_ext2_fs.register_signatures);
    EXPECT_STREQ("StuffIt Archive", format_sit.description);
    EXPECT_STREQ("Mikron image", format_sit_mikron.description);
    EXPECT_STREQ("DB", format_DB.extension);
    EXPECT_STREQ("db", format_db.extension);
    EXPECT_STREQ("tx?", format_txt_head.extension);
    EXPECT_STREQ("cp_", format_szdd.extension);
    EXPECT_STREQ("a", format_ar.extension);
}

TEST(FormatTable, EnableListFollowsTheTableAndResetsToDefaults)
{
    for (unsigned i = 0; i < FORMAT_TABLE_SIZE; i++)
        ASSERT_EQ(format_table[i], format_enable_list[i].descriptor) << i;
    EXPECT_EQ(nullptr, format_enable_list[FORMAT_TABLE_SIZE].descriptor);

    // The copy includes the null-descriptor terminator and leaves the global enable list unchanged
    // for the other tests.
    std::vector<format_enable_t> list(format_enable_list, format_enable_list + FORMAT_TABLE_SIZE + 1);
    for (auto &e : list)
        e.enabled = e.descriptor == &format_ts ? 1 : 0; // as a previous scan's enable file left it
    format_enable_reset_defaults(list.data());
    unsigned off = 0;
    for (unsigned i = 0; i < FORMAT_TABLE_SIZE; i++) {
        EXPECT_EQ(list[i].descriptor->enabled_by_default, list[i].enabled);
        off += list[i].enabled == 0;
    }
    // Nine rows are off by default. The enabled state left by the previous scan must not survive
    // the reset.
    EXPECT_EQ(9u, off);
}

TEST(FormatTable, EveryEnabledModuleRegistersWithTheIndex)
{
    std::vector<format_enable_t> list(format_enable_list, format_enable_list + FORMAT_TABLE_SIZE + 1);
    format_enable_reset_defaults(list.data());
    // The returned array ends at the entry whose descriptor is null. It is released with free
    // below.
    format_stat_t *stats = register_enabled_formats(list.data());
    unsigned n = 0;
    while (stats[n].descriptor != nullptr)
        n++;
    // With 279 rows and 9 off by default, 270 stats entries are expected.
    EXPECT_EQ(FORMAT_TABLE_SIZE - 9, n);
    // The modules built so far put their signatures in the index.
    std::set<std::string> formats;
    // Each index in the global list holds buckets of linked signatures. Each signature reaches its
    // format through stat->descriptor, which gives the extension collected here.
    list_for_each(ipos, &signature_index_list) {
        signature_index_t *index = list_entry(ipos, signature_index_t, link);
        for (auto &bucket : index->buckets)
            list_for_each(spos, &bucket) formats.insert(list_entry(spos, signature_t, link)->stat->descriptor->extension);
    }
    for (const char *ext : {"jpg", "tif", "orf", "rw2", "riff"})
        EXPECT_TRUE(formats.count(ext)) << ext;
    // The signature index is global, so it is emptied here before the stats array is released.
    signature_index_free();
    free(stats);
}

} // namespace
