// The whole road on volumes made by the real tools: the scan page's start runs the scan
// thread, the result collector and the progress ticker; every file the model shows is
// ticked and exported. Each listed file lands at its volume and folder path with ':'
// removed, byte for byte the file that was written; each carved file lands at
// "<volume> 深度扫描结果/<category>/<ext>/NNNNNNN.<ext>" and holds the file that was
// written into free space (a deleted folder's cluster on a FAT volume lands under
// "Other", named after its cluster too, and holds that cluster); the last progress record counts them all; the
// image is unchanged. The volumes are fixture images mapped as drive letters.
#include "app_test_util.h"

#include "app/ansi_text.h"
#include "app/export_worker.h"
#include "app/file_type.h"
#include "app/recovery_util.h"
#include "file_recovery/carve/file_writer.h"
#include "file_recovery/tables/part_tables.h"

#include "support/fixtures.h"
#include "support/freespace_manifest.h"
#include "support/limited_destination.h"
#include "support/mem_disk.h"
#include "support/test_disks.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

namespace {

using namespace apptest;

struct RoadCase {
    const char *image;
    uint32_t mode;
    char letter; // the volume's drive letter in the map below
};

// The three volumes as the machine's drive letters.
const char *const kVolumes[] = {"freespace-fat32", "freespace-exfat", "freespace-ntfs"};
const char kLetters[] = {'G', 'H', 'I'};

void PrintTo(const RoadCase &c, std::ostream *os)
{
    *os << c.image << " mode " << c.mode;
}

class WholeRoad : public RoadTest, public ::testing::WithParamInterface<RoadCase> {};

// The bytes of an image file at an offset.
std::vector<uint8_t> volume_bytes(const std::string &image, uint64_t offset, uint64_t n)
{
    const std::vector<uint8_t> all = testsupport::read_file(image);
    if (offset > all.size())
        return {};
    return std::vector<uint8_t>(all.begin() + long(offset), all.begin() + long(std::min<uint64_t>(all.size(), offset + n)));
}

// The name an export gives a carved file: its sector and extension; a folder cluster
// also names the cluster its "." entry gives.
std::string exported_name(const carved_file_t *f, const std::string &image)
{
    char name[96];
    const uint32_t sector = static_cast<uint32_t>(f->location.start / 512);
    if (strcmp(f->extension, "fat") == 0) {
        const std::vector<uint8_t> dot = volume_bytes(image, f->location.start, 32);
        const uint32_t cluster = uint32_t(dot[20] | dot[21] << 8) << 16 | uint32_t(dot[26] | dot[27] << 8);
        snprintf(name, sizeof(name), "%07u_cluster_%u.fat", sector, cluster);
    } else {
        snprintf(name, sizeof(name), "%07u.%s", sector, f->extension);
    }
    return name;
}

TEST_P(WholeRoad, EveryTickedFileIsExportedByteForByte)
{
    const RoadCase c = GetParam();
    const testsupport::freespace_manifest_t m = testsupport::read_freespace_manifest(c.image);
    const std::string image = testsupport::fixture_image_file(c.image);
    const std::string digest = testsupport::sha256_file(image);

    std::string map;
    for (size_t i = 0; i < 3; i++)
        map += std::string(map.empty() ? "" : ";") + kLetters[i] + "=" + testsupport::fixture_image_file(kVolumes[i]);
    const std::string dest = testsupport::scratch_dir(std::string("whole_road_") + c.image + "_" + std::to_string(c.mode));
    RoadRun run;
    ASSERT_NO_FATAL_FAILURE(run_road(map, c.letter, c.mode, dest, &run));
    EXPECT_EQ(m.placed.size() + m.folders.size(), run.carved);
    const std::string root = dest + "/Marvik数据恢复的文件";
    const std::string volume(1, c.letter);

    // Listed files: mode 1 the deleted ones, mode 3 all of them, at G/<path>.
    std::vector<std::string> expected = m.deleted;
    if (c.mode == 3)
        expected.insert(expected.end(), m.live.begin(), m.live.end());
    EXPECT_GE(run.listed, expected.size());
    for (const std::string &path : expected) {
        const std::string got = root + "/" + volume + "/" + path;
        EXPECT_EQ(testsupport::read_file(testsupport::fixture_path("src/freespace/tree/" + path)),
                  testsupport::read_file(got))
            << got;
    }

    // Carved files: in their category folder, named by their sector, holding the file
    // that was written there and nothing after it.
    for (const auto &[key, files] : g_selFoundFileMap) {
        for (const carved_file_t *f : files) {
            const std::string ext = f->extension;
            EXPECT_EQ(AnsiToWide(volume) + L":" CARVED_FOLDER_SUFFIX + std::wstring(GetFileTypeName(GetFileType(AnsiToWide(ext), CATEGORY_BY_EXTENSION))) +
                          L"/" + AnsiToWide(ext),
                      key);
            const std::string name = exported_name(f, image);
            const std::vector<uint8_t> got = testsupport::read_file(root + "/" + export_folder(key) + "/" + name);
            if (ext == "fat") { // a deleted folder's cluster, whole
                EXPECT_TRUE(std::any_of(m.folders.begin(), m.folders.end(), [&](const testsupport::freespace_folder_t &d) {
                    return d.offset == f->location.start;
                })) << name;
                EXPECT_EQ(volume_bytes(image, f->location.start, m.cluster_size), got) << name;
                continue;
            }
            auto placed = std::find_if(m.placed.begin(), m.placed.end(),
                                       [&](const testsupport::freespace_placed_t &p) { return p.offset == f->location.start; });
            ASSERT_NE(m.placed.end(), placed) << name;
            EXPECT_EQ(placed->sha256, testsupport::sha256_bytes(got.data(), got.size())) << name;
        }
    }

    expect_all_exported(run, dest);
    unmap_volumes();
    EXPECT_EQ(digest, testsupport::sha256_file(image));
}

INSTANTIATE_TEST_SUITE_P(FreeSpaceVolumes, WholeRoad,
                         ::testing::Values(RoadCase{"freespace-fat32", 1, 'G'}, RoadCase{"freespace-fat32", 3, 'G'},
                                           RoadCase{"freespace-exfat", 1, 'H'}, RoadCase{"freespace-exfat", 3, 'H'},
                                           RoadCase{"freespace-ntfs", 1, 'I'}, RoadCase{"freespace-ntfs", 3, 'I'}),
                         [](const ::testing::TestParamInfo<RoadCase> &i) {
                             std::string name = i.param.image;
                             return name.substr(name.find('-') + 1) + "_mode" + std::to_string(i.param.mode);
                         });

// ---- FAT32: deleted folders ----------------------------------------------------------

// The clusters of deleted folders are listed under "Other" and exported whole; the
// gzip file deleted before them, whose clusters they follow, ends at the first of them
// (or before: its format may know its own end), its bytes first.
TEST_F(RoadTest, DeletedFolderClustersAreListedUnderOther)
{
    const testsupport::freespace_manifest_t m = testsupport::read_freespace_manifest("fat32-folders");
    ASSERT_EQ(1u, m.placed.size());
    ASSERT_EQ(2u, m.folders.size());
    const std::string image = testsupport::fixture_image_file("fat32-folders");
    const std::string dest = testsupport::scratch_dir("whole_road_fat32_folders");
    RoadRun run;
    ASSERT_NO_FATAL_FAILURE(run_road(std::string("G=") + image, 'G', 1, dest, &run));
    EXPECT_EQ(3u, run.carved);
    const std::string root = dest + "/Marvik数据恢复的文件";
    const std::wstring other = std::wstring(L"G:" CARVED_FOLDER_SUFFIX) + GetFileTypeName(FILE_CATEGORY_OTHER) + L"/fat";
    std::set<uint64_t> folders;
    for (const auto &[key, files] : g_selFoundFileMap) {
        for (const carved_file_t *f : files) {
            const std::string name = exported_name(f, image);
            const std::vector<uint8_t> got = testsupport::read_file(root + "/" + export_folder(key) + "/" + name);
            if (strcmp(f->extension, "fat") == 0) {
                EXPECT_EQ(other, key);
                EXPECT_EQ(volume_bytes(image, f->location.start, m.cluster_size), got) << name;
                folders.insert(f->location.start);
                continue;
            }
            const testsupport::freespace_placed_t &gz = m.placed[0];
            EXPECT_STREQ("gz", f->extension);
            EXPECT_EQ(gz.offset, f->location.start);
            ASSERT_GE(got.size(), gz.size);
            EXPECT_LE(f->location.start + got.size(), m.folders[0].offset);
            EXPECT_EQ(gz.sha256, testsupport::sha256_bytes(got.data(), gz.size));
        }
    }
    EXPECT_EQ((std::set<uint64_t>{m.folders[0].offset, m.folders[1].offset}), folders);
    expect_all_exported(run, dest);
    unmap_volumes();
}

// ---- NTFS: files deleted in the root, in folders and in deleted folders ----------------

// The files of the NTFS road volume (tests/fixtures/make/60-ntfs-road.sh), "deleted" or
// "live": path from the root to bytes.
std::map<std::string, std::vector<uint8_t>> road_files(const std::string &kind)
{
    std::map<std::string, std::vector<uint8_t>> files;
    const std::filesystem::path top = testsupport::fixture_path("src/ntfs_road/" + kind);
    for (const auto &e : std::filesystem::recursive_directory_iterator(top))
        if (e.is_regular_file())
            files[std::filesystem::relative(e.path(), top).generic_string()] = testsupport::read_file(e.path().string());
    return files;
}

bool any_unknown_parent()
{
    for (const auto &kv : g_entryMap)
        if (kv.first.find(L"#未知父目录#") != std::wstring::npos)
            return true;
    return false;
}

// Mode 1 exports every deleted file at its own path: in the root, in folders that stay,
// in the deleted folders; none lands in the unknown-parent folder. Mode 3 adds the live
// files, and the live file "Docs", exported first, leaves the deleted folder of that
// name the numbered "Docs (1)".
TEST_F(RoadTest, NtfsDeletedFilesLandAtTheirOwnPaths)
{
    const std::string image = testsupport::fixture_image_file("ntfs-road");
    const std::string digest = testsupport::sha256_file(image);
    const auto deleted = road_files("deleted");
    const auto live = road_files("live");
    for (uint32_t mode : {1u, 3u}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const std::string dest = testsupport::scratch_dir("ntfs_road_" + std::to_string(mode));
        RoadRun run;
        ASSERT_NO_FATAL_FAILURE(run_road("J=" + image, 'J', mode, dest, &run));
        EXPECT_FALSE(any_unknown_parent());
        const std::string root = dest + "/Marvik数据恢复的文件/J/";
        for (const auto &[path, bytes] : deleted) {
            const std::string at = mode == 3 && path.rfind("Docs/", 0) == 0 ? "Docs (1)/" + path.substr(5) : path;
            EXPECT_TRUE(bytes == testsupport::read_file(root + at)) << at;
        }
        if (mode == 3) {
            for (const auto &[path, bytes] : live)
                EXPECT_TRUE(bytes == testsupport::read_file(root + path)) << path;
        }
        expect_all_exported(run, dest);
        unmap_volumes();
    }
    EXPECT_EQ(digest, testsupport::sha256_file(image));
}

// An export into a destination that fills up part way through the 1 MiB file: that
// file's copy fails and leaves nothing under its name, every later file is still
// tried, every file that stays is whole, and the final record counts exactly the files
// that did not stay. Nothing hangs.
TEST_F(RoadTest, ExportIntoADestinationThatFillsUp)
{
    const std::string image = testsupport::fixture_image_file("ntfs-road");
    const auto deleted = road_files("deleted");
    testsupport::LimitedDestination dest(testsupport::scratch_dir("ntfs_road_full"), 512 << 10);
    ASSERT_TRUE(dest.mounted || dest.limited);
    SCOPED_TRACE(dest.how());
    RoadRun run;
    ASSERT_NO_FATAL_FAILURE(run_road("J=" + image, 'J', 1, dest.path, &run));
    ASSERT_EQ(deleted.size(), run.listed);
    const std::string root = dest.path + "/Marvik数据恢复的文件/J/";
    int whole = 0;
    for (const auto &[path, bytes] : deleted) {
        if (!std::filesystem::exists(root + path))
            continue;
        EXPECT_TRUE(testsupport::read_file(root + path) == bytes) << path;
        whole++;
    }
    EXPECT_FALSE(std::filesystem::exists(root + "very large.bin"));
    EXPECT_TRUE(testsupport::read_file(root + "rootdel.txt") == deleted.at("rootdel.txt"));
    // Carved files count as well (the deleted texts lie in free space, where the text
    // modules find them again): a copy is whole when it holds the carved bytes.
    for (const auto &[key, files] : g_selFoundFileMap) {
        for (const carved_file_t *f : files) {
            char name[64];
            snprintf(name, sizeof(name), "%07u.%s", static_cast<uint32_t>(f->location.start / 512), f->extension);
            uint64_t length = 0;
            uint8_t *bytes = load_file_data(f, run.disk, &length);
            const std::vector<uint8_t> carved = bytes != nullptr ? std::vector<uint8_t>(bytes, bytes + length)
                                                                 : std::vector<uint8_t>();
            free(bytes);
            const std::string at = dest.path + "/Marvik数据恢复的文件/" + export_folder(key) + "/" + name;
            if (!std::filesystem::exists(at))
                continue;
            EXPECT_TRUE(testsupport::read_file(at) == carved) << at;
            whole++;
        }
    }
    ASSERT_FALSE(run.records.empty());
    const ExportProgress last = run.records.back().record;
    EXPECT_EQ(static_cast<int32_t>(run.listed + run.carved), last.processed);
    EXPECT_EQ(static_cast<int32_t>(run.listed + run.carved) - whole, last.failures);
    EXPECT_EQ(static_cast<size_t>(whole), files_under(dest.path).size());
    unmap_volumes();
}

} // namespace
