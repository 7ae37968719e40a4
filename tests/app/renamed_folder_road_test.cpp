// A folder renamed and grown afterwards, on volumes made by the real drivers
// (tests/fixtures/make/64-renamed-folders.sh): mkdir Kept, one file, rename to "Kept
// renamed folder", twelve more files, one deleted; then the whole folder deleted. The
// old name's entry, deleted, names the folder's first cluster and comes first; the
// folder is read through the entry that names it (the live one, else the latest), so
// the whole road exports every file the volume still describes, byte for byte.
#include "app_test_util.h"

#include "support/fixtures.h"
#include "support/listing_manifest.h"
#include "support/mem_disk.h"

namespace {

struct grown_case_t {
    const char *fs;
    const char *image;
    uint32_t mode;
    // Which of the folder's files the road must export: the live ones, the deleted
    // ones (of the image where the folder stays), or all.
    bool live;
    bool deleted;
};

void PrintTo(const grown_case_t &c, std::ostream *os)
{
    *os << c.image << " mode " << c.mode;
}

const grown_case_t grown_cases[] = {
    {"exfat", "exfat-grown", 3, true, true},
    {"exfat", "exfat-grown", 1, false, true},
    {"exfat", "exfat-grown-unlinked", 1, true, true},
    {"fat16", "fat16-grown", 3, true, true},
    {"fat16", "fat16-grown", 1, false, true},
    {"ntfs", "ntfs-grown", 3, true, true},
    {"ntfs", "ntfs-grown", 1, false, true},
    {"ntfs", "ntfs-grown-gone", 1, true, true},
};

class RenamedGrownFolder : public apptest::RoadTest, public ::testing::WithParamInterface<grown_case_t> {};

TEST_P(RenamedGrownFolder, EveryFileOfTheFolderIsExported)
{
    const grown_case_t &c = GetParam();
    const std::string dest = testsupport::scratch_dir(std::string("renamed_grown_") + c.image + "_" +
                                                      std::to_string(c.mode));
    apptest::RoadRun run;
    ASSERT_NO_FATAL_FAILURE(
        apptest::run_road(std::string("G=") + testsupport::fixture_image_file(c.image), 'G', c.mode, dest, &run));
    apptest::expect_all_exported(run, dest);
    const std::string folder = dest + "/Marvik数据恢复的文件/G/Kept renamed folder";
    size_t expected = 0;
    // The manifest gives each file's state in the image where the folder stays.
    for (const testsupport::manifest_line_t &f : testsupport::read_listing_manifest(std::string(c.fs) + "-grown")) {
        if (f.deleted ? !c.deleted : !c.live)
            continue;
        expected++;
        EXPECT_EQ(f.sha256, testsupport::sha256_file(folder + f.path.substr(f.path.rfind('/')))) << f.path;
    }
    EXPECT_EQ(expected, apptest::files_under(folder).size());
    apptest::unmap_volumes();
}

INSTANTIATE_TEST_SUITE_P(Volumes, RenamedGrownFolder, ::testing::ValuesIn(grown_cases), [](const auto &info) {
    std::string name = std::string(info.param.image) + "_mode" + std::to_string(info.param.mode);
    for (char &ch : name)
        if (ch == '-')
            ch = '_';
    return name;
});

} // namespace
