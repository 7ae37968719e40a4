// Listing and copying the fixture volumes made by the real tools: mode 1 lists exactly
// the deleted files, mode 3 everything; names, sizes and times are what was written and
// every copy (to a file or to memory) has the original bytes.
#include "listing_support.h"

#include "file_recovery/fs/safe_path.h"
#include "support/fixtures.h"
#include "support/limited_destination.h"
#include "support/mem_disk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace {

using listing::walk_fixture;

struct volume_case_t {
    const char *image;
    uint32_t upart_type;
    bool fat; // a deleted 8.3-only name shows '_' for its lost first character
};

void PrintTo(const volume_case_t &v, std::ostream *os)
{
    *os << v.image;
}

const volume_case_t standard_volumes[] = {
    {"fat12", 9, true},
    {"fat16", 10, true},
    {"fat32", 11, true},
    {"exfat", 4, false},
};

// The files of src/tree; deleted ones with the name a listing shows.
struct tree_file_t {
    const char *original;
    const char *fat_listed;
    bool deleted;
};

const tree_file_t standard_tree[] = {
    {"readme.txt", "readme.txt", false},
    {"Documents/report.txt", "Documents/report.txt", false},
    {"Documents/长文件名文档.txt", "Documents/长文件名文档.txt", false},
    {"Documents/A very long file name with spaces.txt", "Documents/A very long file name with spaces.txt", false},
    {"Documents/deleted_note.txt", "Documents/deleted_note.txt", true},
    {"Pictures/photo.jpg", "Pictures/photo.jpg", false},
    {"Pictures/Sub/deep.bin", "Pictures/Sub/deep.bin", false},
    {"Pictures/gone.jpg", "Pictures/_one.jpg", true},
    {"OldFolder/old.txt", "OldFolder/_ld.txt", true},
};

std::string tree_path(const char *rel)
{
    return testsupport::fixture_path("src/tree/") + rel;
}

class StandardVolume : public ::testing::TestWithParam<volume_case_t> {};

TEST_P(StandardVolume, ModeOneListsExactlyTheDeletedFiles)
{
    const volume_case_t &v = GetParam();
    auto w = walk_fixture(v.image, v.upart_type, 1);
    ASSERT_EQ(0, w->open_result);
    std::map<std::string, listing::listed_t> got;
    for (auto &e : w->entries())
        got[e.path] = e;
    std::set<std::string> expected;
    for (auto &f : standard_tree) {
        if (!f.deleted)
            continue;
        std::string path = std::string("/") + (v.fat ? f.fat_listed : f.original);
        expected.insert(path);
        ASSERT_EQ(1u, got.count(path)) << path;
        EXPECT_EQ(uint32_t(FILE_STATUS_DELETED), got[path].status) << path;
        EXPECT_EQ(std::filesystem::file_size(tree_path(f.original)), got[path].size) << path;
    }
    EXPECT_EQ(expected.size(), got.size());
}

TEST_P(StandardVolume, ModeThreeListsAllAndCopiesAreByteIdentical)
{
    const volume_case_t &v = GetParam();
    std::string image = testsupport::fixture_image_file(v.image);
    std::string image_hash = testsupport::sha256_file(image);
    auto w = walk_fixture(v.image, v.upart_type, 3);
    ASSERT_EQ(0, w->open_result);

    std::string root = testsupport::scratch_dir(std::string("standard_copy_") + v.image);
    auto results = listing::copy_all(*w, root);
    EXPECT_EQ(std::size(standard_tree), w->entries().size());
    for (auto &f : standard_tree) {
        std::string listed = std::string("/") + (v.fat ? f.fat_listed : f.original);
        const file_entry_t *e = w->find(listed);
        ASSERT_NE(nullptr, e) << listed;
        EXPECT_EQ(f.deleted ? uint32_t(FILE_STATUS_DELETED) : uint32_t(FILE_STATUS_LIVE), e->status) << listed;
        // The files were written to an empty volume, so even the deleted ones are
        // contiguous and come back whole.
        EXPECT_EQ(DIR_COPY_OK, results[listed]) << listed;
        auto original = testsupport::read_file(tree_path(f.original));
        EXPECT_EQ(original, testsupport::read_file(root + listed)) << listed;
        std::vector<uint8_t> memory(e->size + 1, 0xAA);
        EXPECT_EQ(DIR_COPY_OK, w->ctx.copy_to_memory(w->disk, &w->partition, &w->ctx, e, memory.data()));
        memory.pop_back();
        EXPECT_EQ(original, memory) << listed;
    }
    // Reading, listing and copying never wrote to the volume: the image is unchanged.
    EXPECT_EQ(0u, w->writes());
    EXPECT_EQ(image_hash, testsupport::sha256_file(image));
}

// Copies into a destination that fills up: a copy the destination refused part way
// leaves nothing under its name; every file that stays is whole.
TEST_P(StandardVolume, ACopyTheDestinationRefusesLeavesNoFile)
{
    const volume_case_t &v = GetParam();
    auto w = walk_fixture(v.image, v.upart_type, 3);
    ASSERT_EQ(0, w->open_result);
    testsupport::LimitedDestination dest(testsupport::scratch_dir(std::string("full_copy_") + v.image), 8192);
    ASSERT_TRUE(dest.mounted || dest.limited);
    SCOPED_TRACE(dest.how());
    auto results = listing::copy_all(*w, dest.path);
    size_t whole = 0, refused = 0;
    for (auto &f : standard_tree) {
        std::string listed = std::string("/") + (v.fat ? f.fat_listed : f.original);
        std::error_code ec;
        if (results[listed] == DIR_COPY_OK) {
            EXPECT_EQ(testsupport::read_file(tree_path(f.original)), testsupport::read_file(dest.path + listed))
                << listed;
            whole++;
        } else {
            EXPECT_EQ(DIR_COPY_FAILED, results[listed]) << listed;
            EXPECT_FALSE(std::filesystem::exists(dest.path + listed, ec)) << listed;
            refused++;
        }
    }
    EXPECT_GT(whole, 0u);
    EXPECT_GT(refused, 0u);
    size_t files = 0;
    for (const auto &e : std::filesystem::recursive_directory_iterator(dest.path))
        files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(whole, files);
}

TEST(StandardVolumeStop, AStoppedScanListsNoFurther)
{
    listing::run_control = RUN_CONTROL_STOP;
    auto w = walk_fixture("fat16", 10, 3);
    listing::run_control = RUN_CONTROL_RUN;
    EXPECT_EQ(0, w->open_result);
    EXPECT_TRUE(w->entries().empty());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, StandardVolume, ::testing::ValuesIn(standard_volumes),
                         [](const auto &info) { return std::string(info.param.image); });

// The listing fixtures: 300-file folders of 57 clusters (one stored as a chain, one
// without), Chinese and 255-character names, fixed times, deleted files and folders.
const volume_case_t listing_volumes[] = {
    {"fat16_dirs", 10, true},
    {"exfat_dirs", 4, false},
};

class ListingVolume : public ::testing::TestWithParam<volume_case_t> {
protected:
    void SetUp() override { listing::use_utc(); }
};

// Both modes list exactly the manifest's files (mode 1 its deleted ones), with their
// sizes, times and states.
void expect_listing_matches(const volume_case_t &v, const std::vector<listing::manifest_line_t> &manifest)
{
    for (int mode : {1, 3}) {
        auto w = walk_fixture(v.image, v.upart_type, mode);
        ASSERT_EQ(0, w->open_result);
        std::map<std::string, listing::listed_t> got;
        for (auto &e : w->entries())
            EXPECT_TRUE(got.emplace(e.path, e).second) << "listed twice: " << e.path;
        size_t expected = 0;
        for (auto &m : manifest) {
            if (mode == 1 && !m.deleted)
                continue;
            expected++;
            auto it = got.find(m.path);
            ASSERT_NE(got.end(), it) << "mode " << mode << " misses " << m.path;
            EXPECT_EQ(m.size, it->second.size) << m.path;
            EXPECT_EQ(m.mtime, it->second.mtime) << m.path;
            EXPECT_EQ(m.deleted ? uint32_t(FILE_STATUS_DELETED) : uint32_t(FILE_STATUS_LIVE), it->second.status)
                << m.path;
        }
        EXPECT_EQ(expected, got.size()) << "mode " << mode;
    }
}

// Every manifest file copies to a file and into memory with its original bytes.
void expect_copies_match(const volume_case_t &v, const std::vector<listing::manifest_line_t> &manifest)
{
    auto w = walk_fixture(v.image, v.upart_type, 3);
    ASSERT_EQ(0, w->open_result);
    std::string root = testsupport::scratch_dir(std::string("listing_copy_") + v.image);
    auto results = listing::copy_all(*w, root);
    for (auto &m : manifest) {
        EXPECT_EQ(DIR_COPY_OK, results[m.path]) << m.path;
        // A name too long for Linux is shortened, keeping its extension.
        std::string out = root + "/" + safe_relative_path(m.path);
        EXPECT_EQ(m.sha256, testsupport::sha256_file(out)) << m.path;
        const file_entry_t *e = w->find(m.path);
        ASSERT_NE(nullptr, e);
        std::vector<uint8_t> memory(e->size);
        EXPECT_EQ(DIR_COPY_OK, w->ctx.copy_to_memory(w->disk, &w->partition, &w->ctx, e, memory.data()));
        EXPECT_EQ(m.sha256, testsupport::sha256_bytes(memory.data(), memory.size())) << m.path;
    }
}

TEST_P(ListingVolume, ListingMatchesWhatWasWritten)
{
    const volume_case_t &v = GetParam();
    auto manifest = listing::read_manifest(v.image);
    ASSERT_GT(manifest.size(), 600u - (v.fat ? 300u : 0u));
    expect_listing_matches(v, manifest);
}

TEST_P(ListingVolume, EveryFileCopiesByteIdentical)
{
    const volume_case_t &v = GetParam();
    expect_copies_match(v, listing::read_manifest(v.image));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ListingVolume, ::testing::ValuesIn(listing_volumes),
                         [](const auto &info) { return std::string(info.param.image); });

TEST(ListingVolume, LongChineseNameIsListedWholeAndCopiedUnderAShorterName)
{
    auto w = walk_fixture("exfat_dirs", 4, 3);
    const listing::listed_t *found = nullptr;
    auto entries = w->entries();
    for (auto &e : entries)
        if (e.path.rfind("/LongName/", 0) == 0)
            found = &e;
    ASSERT_NE(nullptr, found);
    std::string name = found->path.substr(10);
    EXPECT_EQ(251u * 3 + 4, name.size()); // 251 Chinese characters and ".txt"
    std::string root = testsupport::scratch_dir("long_chinese_name");
    listing::copy_all(*w, root);
    std::vector<std::string> made;
    for (auto &p : std::filesystem::directory_iterator(root + "/LongName"))
        made.push_back(p.path().filename().string());
    ASSERT_EQ(1u, made.size());
    EXPECT_LE(made[0].size(), size_t(SAFE_NAME_MAX));
    EXPECT_EQ(".txt", made[0].substr(made[0].size() - 4));
    EXPECT_EQ(0u, name.rfind(made[0].substr(0, made[0].size() - 4), 0));
}

// Folders renamed by the exFAT driver (in place, and into another folder) and then
// deleted: the driver wrote each new name as a new entry set and left the old one,
// deleted, so two entries claim each folder's cluster. The files are listed, and
// copied whole, under the name each folder had last.
TEST(ListingVolume, RenamedFoldersListTheirFilesUnderTheirLastName)
{
    listing::use_utc();
    const volume_case_t v = {"exfat-renamed", 4, false};
    auto w = walk_fixture(v.image, v.upart_type, 3);
    ASSERT_EQ(0, w->open_result);
    // The folder entries of one folder: name to (first cluster, status).
    auto folders_in = [&](uint32_t inode) {
        std::map<std::string, std::pair<uint32_t, uint32_t>> out;
        list_head_t list;
        list_init(&list);
        w->ctx.read_dir(w->disk, &w->partition, &w->ctx, inode, &list);
        list_for_each(pos, &list) {
            const file_entry_t *e = FILE_ENTRY(pos);
            if ((e->mode & 0xF000) == 0x4000)
                out[e->name] = {e->inode, e->status};
        }
        free_entry_list(&list);
        return out;
    };
    auto root = folders_in(0);
    auto archive = folders_in(root["Archive"].first);
    const auto D = uint32_t(FILE_STATUS_DELETED);
    EXPECT_EQ(std::make_pair(root["Renamed holiday trip"].first, D), root["Trip"]);
    EXPECT_EQ(D, root["Renamed holiday trip"].second);
    EXPECT_EQ(std::make_pair(archive["Moved 2019 photos"].first, D), root["Moved"]);
    EXPECT_EQ(D, archive["Moved 2019 photos"].second);
    EXPECT_EQ(std::make_pair(root["Kept renamed folder"].first, D), root["Kept"]);
    EXPECT_EQ(uint32_t(FILE_STATUS_LIVE), root["Kept renamed folder"].second);

    auto manifest = listing::read_manifest(v.image);
    ASSERT_EQ(5u, manifest.size());
    expect_listing_matches(v, manifest);
    expect_copies_match(v, manifest);
}

} // namespace
