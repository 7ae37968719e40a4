#include "multi_test_util.h"

#include "file_recovery/carve/cluster_copies.h"
#include "file_recovery/carve/fat_unformat.h"
#include "file_recovery/carve/multi_pass.h"
#include "file_recovery/carve/session_file.h"
#include "pass_test_util.h"
#include "file_recovery/fs/dir_ctx.h"
#include "file_recovery/fs/unfinished_output.h"
#include "file_recovery/partition/fs_types.h"
#include "support/limited_destination.h"
#include "support/log_capture.h"
#include "support/mem_disk.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace multitest;

namespace {

struct Manifest {
    uint32_t spc = 0;
    uint64_t cluster2_sector = 0;
    std::map<std::string, uint32_t> dirs;                           // path -> first cluster
    std::map<std::string, std::pair<uint64_t, std::string>> files; // path -> size, sha256
};

Manifest read_manifest()
{
    Manifest m;
    std::ifstream in(testsupport::fixture_path("images/unformat-fat16.manifest"));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string part;
        while (std::getline(ss, part, '\t'))
            f.push_back(part);
        if (f[0] == "spc")
            m.spc = static_cast<uint32_t>(std::stoul(f[1]));
        else if (f[0] == "cluster2_sector")
            m.cluster2_sector = std::stoull(f[1]);
        else if (f[0] == "dir")
            m.dirs[f[1]] = static_cast<uint32_t>(std::stoul(f[2]));
        else if (f[0] == "file")
            m.files[f[1]] = {std::stoull(f[2]), f[3]};
    }
    EXPECT_NE(0u, m.spc);
    return m;
}

// The 32-byte entry whose 11-byte short name is name, in the image.
uint8_t *short_entry(std::vector<uint8_t> &image, const char *name)
{
    for (size_t at = 0; at + 32 <= image.size(); at += 32)
        if (memcmp(image.data() + at, name, 11) == 0)
            return image.data() + at;
    return nullptr;
}

std::vector<uint8_t> fixture_bytes()
{
    disk_dev_t *disk = testsupport::fixture_image_disk("unformat-fat16");
    std::vector<uint8_t> bytes = testsupport::mem_disk_bytes(disk);
    disk->clean(disk);
    return bytes;
}

} // namespace

TEST(FatUnformat, ClusterSizeSelection)
{
    struct {
        const char *name;
        std::vector<fat_sample_t> samples;
        uint32_t fat_type;
        int result;
        uint32_t spc;
        uint64_t cluster2;
        const char *selected;
    } cases[] = {
        {"three in a row", {{1000, 2}, {1008, 3}, {1016, 4}}, 0, 1, 8, 1000, "nbr=2\n"},
        // 3 sectors a cluster is no FAT cluster size: the pair says nothing.
        {"three per cluster", {{1000, 2}, {1003, 3}}, 0, 0, 0, 0, nullptr},
        {"one sample", {{1000, 2}}, 0, 0, 0, 0, nullptr},
        // A sector before where cluster 2 would have to be is no candidate.
        {"cluster 2 before the disk", {{10, 200}, {18, 201}}, 0, 0, 0, 0, nullptr},
        // The most votes win; 65,536-sector volume: FAT16 with 8 sectors a cluster.
        {"votes", {{1000, 2}, {1008, 3}, {1016, 4}, {5000, 10}, {5004, 11}}, 0, 1, 8, 1000, "nbr=2\n"},
        {"FAT16 wanted", {{1000, 2}, {1008, 3}, {1016, 4}}, UP_FAT16, 1, 8, 1000, "nbr=2\n"},
        {"FAT32 wanted", {{1000, 2}, {1008, 3}, {1016, 4}}, UP_FAT32, 0, 0, 0, nullptr},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t spc = 0;
        uint64_t cluster2 = 0;
        testsupport::LogCapture log;
        EXPECT_EQ(c.result, find_sectors_per_cluster_aux(c.samples.data(), static_cast<uint32_t>(c.samples.size()),
                                                         &spc, &cluster2, 1, 65536, c.fat_type));
        EXPECT_EQ(c.spc, spc);
        EXPECT_EQ(c.cluster2, cluster2);
        if (c.selected != nullptr) {
            EXPECT_NE(std::string::npos,
                      log.text().find(std::string("Selected: sectors_per_cluster=8, cluster 2 at sector 1000, ") +
                                      c.selected));
        }
    }
    // More samples than the sampling takes: 15 at consecutive clusters, each paired with
    // 8 far ones at every cluster size, are 120 candidates, more than there is room for.
    std::vector<fat_sample_t> many;
    for (uint32_t j = 0; j < 15; j++)
        many.push_back({1000000 + 10 * j, 2 + j});
    for (uint32_t m = 0; m < 8; m++)
        many.push_back({1000000 + (100000ull << m) + 200, 100002});
    {
        uint32_t spc = 0;
        uint64_t cluster2 = 0;
        EXPECT_EQ(1, find_sectors_per_cluster_aux(many.data(), static_cast<uint32_t>(many.size()), &spc, &cluster2, 0,
                                                  1ull << 40, 0));
        EXPECT_EQ(1u, spc);
        EXPECT_EQ(1000000u, cluster2);
    }
    EXPECT_EQ(UP_FAT12, fat_type_from_clusters(4084));
    EXPECT_EQ(UP_FAT16, fat_type_from_clusters(4085));
    EXPECT_EQ(UP_FAT16, fat_type_from_clusters(65524));
    EXPECT_EQ(UP_FAT32, fat_type_from_clusters(65525));
    // Past 2 TiB of 512-byte sectors the numbers still hold.
    fat_sample_t far[] = {{5000000000ull, 2}, {5000000064ull, 3}, {5000000128ull, 4}};
    uint32_t spc = 0;
    uint64_t cluster2 = 0;
    EXPECT_EQ(1, find_sectors_per_cluster_aux(far, 3, &spc, &cluster2, 0, 6000000000ull, 0));
    EXPECT_EQ(64u, spc);
    EXPECT_EQ(5000000000ull, cluster2);
}

TEST(FatUnformat, ReformattedVolumeGivesItsOldFilesBack)
{
    const Manifest m = read_manifest();
    WorkDir work("unformat_fixture");
    MultiRun run(testsupport::fixture_image_disk("unformat-fat16"), work.path);
    run.start_with("status=unformat");
    testsupport::LogCapture log;
    ASSERT_EQ(0, run_passes(&scan_params, &scan_options, &list_search_space));
    EXPECT_NE(std::string::npos, log.text().find("Selected: sectors_per_cluster=" + std::to_string(m.spc) +
                                                 ", cluster 2 at sector " + std::to_string(m.cluster2_sector) +
                                                 ", "))
        << log.text();
    // Every file of the old folders, under the folder's first cluster.
    std::vector<std::string> expected;
    for (const auto &[path, file] : m.files) {
        if (file.first == 0)
            continue; // no cluster, nothing to copy
        const size_t slash = path.rfind('/');
        const std::string folder = "inode_" + std::to_string(m.dirs.at(path.substr(0, slash)));
        const std::string rel = folder + "/" + path.substr(slash + 1);
        expected.push_back(rel);
        EXPECT_EQ(file.second, testsupport::sha256_file(run.output + ".1/" + rel)) << path;
    }
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> copied;
    for (const std::string &f : files_under(run.output + ".1"))
        if (f.rfind("inode_", 0) == 0)
            copied.push_back(f);
    EXPECT_EQ(expected, copied);
}

TEST(FatUnformat, HostileEntriesStayInsideAndEndTheirFolder)
{
    const Manifest m = read_manifest();
    std::vector<uint8_t> image = fixture_bytes();
    // A name that climbs out of the output folder...
    uint8_t *last = short_entry(image, "LAST    TXT");
    ASSERT_NE(nullptr, last);
    memcpy(last, "../../X    ", 11);
    // ...and an entry whose first cluster is 1: the walk of its folder ends there.
    uint8_t *tif = short_entry(image, "SCANPA~1TIF");
    ASSERT_NE(nullptr, tif);
    tif[26] = 1;
    tif[27] = 0;
    WorkDir work("unformat_hostile");
    MultiRun run(testsupport::mem_disk_new(image), work.path);
    run.start_with("status=unformat");
    ASSERT_EQ(0, run_passes(&scan_params, &scan_options, &list_search_space));
    const std::string deep = "inode_" + std::to_string(m.dirs.at("Docs/Deep")) + "/";
    const std::string photos = "inode_" + std::to_string(m.dirs.at("Photos")) + "/";
    std::vector<std::string> in_deep, in_photos;
    for (const std::string &f : files_under(run.output + ".1")) {
        if (f.rfind(deep, 0) == 0)
            in_deep.push_back(f.substr(deep.size()));
        if (f.rfind(photos, 0) == 0)
            in_photos.push_back(f.substr(photos.size()));
    }
    EXPECT_EQ((std::vector<std::string>{".._.._x", "deep.txt"}), in_deep);
    EXPECT_EQ(m.files.at("Docs/Deep/last.txt").second, testsupport::sha256_file(run.output + ".1/" + deep + ".._.._x"));
    EXPECT_EQ((std::vector<std::string>{"jpeg-exif.jpg", "jpeg-progressive.jpg"}), in_photos);
    // Nothing beside the output folders.
    std::vector<std::string> top;
    for (auto &e : std::filesystem::directory_iterator(work.path))
        top.push_back(e.path().filename().string());
    std::sort(top.begin(), top.end());
    EXPECT_EQ((std::vector<std::string>{"out.1"}), top);
}

TEST(FatUnformat, CopiesNeverReplaceAndReportUnreadClusters)
{
    WorkDir work("unformat_copy");
    // Clusters of 1024 bytes from byte 4096; the disk's data ends inside cluster 4.
    disk_dev_t *disk = passtest::sparse_disk_new(4096 + 2 * 1024 + 300);
    passtest::SparseDisk *data = passtest::sparse_of(disk);
    data->stamps[0] = std::string(4096 + 2 * 1024 + 300, 'A');
    part_rec_t part{};
    part.part_size = 1 << 20;
    file_entry_t entry{};
    char name[] = "..";
    entry.name = name;
    entry.inode = 2;
    entry.size = 1500;
    const std::string base = work.path + "/out";
    // A readable file, twice: the second copy gets the sector-numbered name.
    EXPECT_EQ(0, fat_copy_file(disk, &part, 1024, 4096, base.c_str(), 1, 7, &entry, 1000));
    EXPECT_EQ(0, fat_copy_file(disk, &part, 1024, 4096, base.c_str(), 1, 7, &entry, 1000));
    EXPECT_EQ((std::vector<std::string>{"inode_7/_..", "inode_7/f0000008-_.."}), files_under(base + ".1"));
    EXPECT_EQ(std::vector<uint8_t>(1500, 0x41), testsupport::read_file(base + ".1/inode_7/_.."));
    // Cluster 4 is read short: zeros in its place, and the copy is not a success.
    entry.inode = 4;
    char other[] = "short.bin";
    entry.name = other;
    EXPECT_EQ(-1, fat_copy_file(disk, &part, 1024, 4096, base.c_str(), 1, 7, &entry, 1000));
    std::vector<uint8_t> expected(300, 0x41);
    expected.resize(1500, 0);
    EXPECT_EQ(expected, testsupport::read_file(base + ".1/inode_7/short.bin"));

    // While each copy is written it lies under its temporary name, beside the copies
    // before it as they were; a third copy whose names are both taken gets a numbered one.
    char log_name[] = "LOG.TXT";
    entry.name = log_name;
    entry.inode = 2;
    const std::string folder = base + ".1/inode_9";
    const std::vector<std::string> names = {"LOG.TXT", "f0000008-LOG.TXT", "f0000008-LOG (1).TXT"};
    std::vector<std::string> done;
    for (size_t i = 0; i < names.size(); i++) {
        std::vector<std::string> writing = done;
        writing.push_back(unfinished_name(i == 0 ? names[0] : names[1]));
        std::sort(writing.begin(), writing.end());
        uint32_t reads = 0;
        data->on_read = [&](uint64_t) {
            reads++;
            EXPECT_EQ(writing, files_under(folder)) << names[i];
        };
        EXPECT_EQ(0, fat_copy_file(disk, &part, 1024, 4096, base.c_str(), 1, 9, &entry, 1000));
        data->on_read = nullptr;
        EXPECT_EQ(2u, reads);
        done.push_back(names[i]);
        std::sort(done.begin(), done.end());
        EXPECT_EQ(done, files_under(folder));
        for (const std::string &n : done)
            EXPECT_EQ(std::vector<uint8_t>(1500, 0x41), testsupport::read_file(folder + "/" + n)) << n;
    }
    disk->clean(disk);
}

// A cluster that can't be read, then a destination that refuses the last bytes when
// they leave the stream's buffer (here at the close): the copy reports the refusal, not
// the read error, and nothing of the file stays.
TEST(FatUnformat, ARefusalAtTheCloseIsReportedAfterAReadError)
{
    // 5,000 bytes in clusters of 1024 from byte 4096; the disk's data ends inside the
    // file's fourth cluster.
    std::vector<uint8_t> bytes(4096 + 3 * 1024 + 300, 0x41);
    disk_dev_t *disk = testsupport::mem_disk_new(bytes);
    part_rec_t part{};
    part.part_size = 1 << 20;
    file_entry_t entry{};
    char name[] = "LOG.TXT";
    entry.name = name;
    entry.inode = 2;
    entry.size = 5000;
    testsupport::LimitedDestination dest(testsupport::scratch_dir("unformat_close_refused"), 4096);
    ASSERT_TRUE(dest.mounted || dest.limited);
    SCOPED_TRACE(dest.how());
    const std::string base = dest.path + "/out";
    testsupport::LogCapture log;
    const int copied = fat_copy_file(disk, &part, 1024, 4096, base.c_str(), 1, 7, &entry, 1000);
    EXPECT_NE(std::string::npos, log.text().find("fat_copy_file: Can't read cluster 5.\n"));
    EXPECT_NE(std::string::npos, log.text().find("fat_copy_file: no space left on destination.\n"));
    EXPECT_EQ(FAT_COPY_WRITE_FAILED, copied);
    for (const std::string &f : files_under(base + ".1"))
        ADD_FAILURE() << f << ": " << std::filesystem::file_size(base + ".1/" + f) << " of 5000 bytes left";
    disk->clean(disk);
}

TEST(FatUnformat, ClustersBelowTwoGiveNoSample)
{
    // Directory clusters whose "." names cluster 0 or 1: no place can follow from them.
    std::vector<uint8_t> bytes(64 * 1024, 0);
    for (uint32_t k = 0; k < 4; k++) {
        uint8_t *d = bytes.data() + 8192 + k * 2048;
        memcpy(d, ".          ", 11);
        d[11] = 0x10;
        d[26] = static_cast<uint8_t>(k % 2);
        memcpy(d + 32, "..         ", 11);
        d[43] = 0x10;
    }
    disk_dev_t *disk = testsupport::mem_disk_new(bytes);
    part_rec_t part{};
    part.part_size = bytes.size();
    list_head_t list;
    list_init(&list);
    search_space_init(&list, disk, &part);
    uint32_t spc = 0;
    uint64_t cluster2 = 0;
    testsupport::LogCapture log;
    EXPECT_EQ(0, fat_cluster_size_scan(disk, &part, 0, &spc, &cluster2, &list, nullptr));
    EXPECT_EQ(std::string::npos, log.text().find("sector "));
    search_space_free(&list);
    disk->clean(disk);
}

TEST(FatUnformat, AStopEndsSamplingAndTheCopyWalk)
{
    const std::vector<uint8_t> image = fixture_bytes();
    // Stopped at the first read of the sampling, then at the first read of the walk
    // (the block size is set once sampling is done): the walk ends at its next read.
    for (bool in_walk : {false, true}) {
        SCOPED_TRACE(in_walk);
        WorkDir work(std::string("unformat_stop_") + (in_walk ? "walk" : "sampling"));
        MultiRun run(passtest::sparse_disk_new(image.size()), work.path);
        passtest::SparseDisk *d = passtest::sparse_of(run.disk);
        for (size_t at = 0; at < image.size(); at += 1 << 20)
            d->stamps[at] = std::string(image.begin() + static_cast<long>(at),
                                        image.begin() + static_cast<long>(std::min(image.size(), at + (1 << 20))));
        uint64_t stopped_at = 0;
        d->on_read = [&](uint64_t n) {
            if (stopped_at == 0 && (!in_walk || scan_params.blocksize != 0)) {
                run_control_stop(&scan_params);
                stopped_at = n;
            }
        };
        run.start_with("status=unformat");
        ASSERT_EQ(0, run_passes(&scan_params, &scan_options, &list_search_space));
        EXPECT_NE(0u, stopped_at);
        EXPECT_EQ(STATUS_QUIT, scan_params.status);
        if (!in_walk) {
            EXPECT_EQ(1u, d->reads.load());
            EXPECT_EQ(0u, scan_params.file_count);
        } else {
            // The files of the folders in the window read are copied, nothing after.
            EXPECT_EQ(9u, scan_params.file_count);
            EXPECT_LT(d->reads.load() - stopped_at, 100u);
        }
        std::vector<uint8_t> b = testsupport::read_file(SESSION_FILE_NAME);
        EXPECT_NE(std::string::npos, std::string(b.begin(), b.end()).find("search,status=unformat,"));
    }
}

TEST(FatUnformat, SectorBySectorSearchFindsTheSameClusterSize)
{
    const Manifest m = read_manifest();
    disk_dev_t *disk = testsupport::fixture_image_disk("unformat-fat16");
    part_rec_t part{};
    part.part_size = disk->disk_size;
    uint32_t spc = 0;
    uint64_t cluster2 = 0;
    EXPECT_EQ(1, find_sectors_per_cluster(disk, &part, 0, &spc, &cluster2, UP_FAT16, nullptr));
    EXPECT_EQ(m.spc, spc);
    EXPECT_EQ(m.cluster2_sector, cluster2);
    EXPECT_EQ(0, find_sectors_per_cluster(disk, &part, 0, &spc, &cluster2, UP_FAT32, nullptr));
    disk->clean(disk);
}

namespace {

// Writes short entry `slot` of the old folder at d: an 11-byte name, attributes, first
// cluster and size.
void put_entry(uint8_t *d, uint32_t slot, const char *name, uint8_t attr, uint16_t first, uint32_t bytes)
{
    uint8_t *e = d + 32 * slot;
    memcpy(e, name, 11);
    e[11] = attr;
    e[26] = static_cast<uint8_t>(first);
    e[27] = static_cast<uint8_t>(first >> 8);
    for (int i = 0; i < 4; i++)
        e[28 + i] = static_cast<uint8_t>(bytes >> (8 * i));
}

// Crafted 64 KiB volumes have 512-byte clusters from sector 4.
uint8_t *crafted_cluster(std::vector<uint8_t> &image, uint32_t cluster)
{
    return image.data() + (4 + (cluster - 2)) * 512;
}

// A crafted volume whose every cluster is an old folder whose 14 files all claim
// cluster 2, each as long as size(folder, file) says.
std::vector<uint8_t> crafted_volume(const std::function<uint32_t(uint32_t, uint32_t)> &size)
{
    std::vector<uint8_t> image(64 * 1024, 0);
    for (uint32_t cluster = 2; 4 + (cluster - 2) < 128; cluster++) {
        uint8_t *d = crafted_cluster(image, cluster);
        put_entry(d, 0, ".          ", 0x10, static_cast<uint16_t>(cluster), 0);
        put_entry(d, 1, "..         ", 0x10, 0, 0);
        for (uint32_t f = 0; f < 14; f++) {
            char name[12];
            snprintf(name, sizeof(name), "FILE%02u  BIN", f);
            put_entry(d, 2 + f, name, 0x20, 2, size(cluster, f));
        }
    }
    return image;
}

// Alternately 60,000 and 50,000 bytes long.
std::vector<uint8_t> crafted_overlapping_volume()
{
    return crafted_volume([](uint32_t, uint32_t f) { return f % 2 == 0 ? 60000u : 50000u; });
}

uint64_t bytes_under(const std::string &root)
{
    uint64_t n = 0;
    for (const std::string &f : files_under(root))
        n += std::filesystem::file_size(root + "/" + f);
    return n;
}

} // namespace

// Old folders that name the same clusters again and again: each file of a first cluster
// and size is copied once, so the output stays within what the volume holds (here
// two files, 110,000 bytes, where every entry copied would be about 95 MB).
TEST(FatUnformat, OverlappingEntriesAreCopiedOnce)
{
    WorkDir work("unformat_overlapping");
    MultiRun run(testsupport::mem_disk_new(crafted_overlapping_volume()), work.path);
    run.start_with("status=unformat");
    testsupport::LogCapture log;
    ASSERT_EQ(0, run_passes(&scan_params, &scan_options, &list_search_space));
    EXPECT_NE(std::string::npos, log.text().find("Selected: sectors_per_cluster=1, cluster 2 at sector 4, "));
    const std::vector<std::string> copied = files_under(run.output + ".1");
    EXPECT_EQ((std::vector<std::string>{"inode_2/FILE00.BIN", "inode_2/FILE01.BIN"}), copied);
    EXPECT_EQ(110000u, bytes_under(run.output + ".1"));
    std::vector<std::string> top;
    for (auto &e : std::filesystem::directory_iterator(work.path))
        top.push_back(e.path().filename().string());
    EXPECT_EQ((std::vector<std::string>{"out.1"}), top);
}

// Every entry of every folder one byte shorter than the one before: no two are the same
// file, yet all name the same clusters. Each cluster is copied twice at most, so what is
// written stays within twice the data area, where every entry copied would be 1,680
// files and about 100 MB; the log names each file the bound skipped.
TEST(FatUnformat, SizesOneByteApartAreBoundByTheirClusters)
{
    WorkDir work("unformat_one_byte_apart");
    const std::vector<uint8_t> image =
        crafted_volume([](uint32_t cluster, uint32_t f) { return 60000u - ((cluster - 2) * 14 + f); });
    MultiRun run(testsupport::mem_disk_new(image), work.path);
    run.start_with("status=unformat");
    testsupport::LogCapture log;
    ASSERT_EQ(0, run_passes(&scan_params, &scan_options, &list_search_space));
    EXPECT_EQ((std::vector<std::string>{"inode_2/FILE00.BIN", "inode_2/FILE01.BIN"}), files_under(run.output + ".1"));
    EXPECT_EQ(60000u + 59999u, bytes_under(run.output + ".1"));
    EXPECT_LE(bytes_under(run.output + ".1"), 2 * image.size());
    for (const char *skipped : {"FILE02.BIN names clusters copied 2 times already, it is skipped in folder 2\n",
                                "FILE13.BIN names clusters copied 2 times already, it is skipped in folder 2\n",
                                "FILE00.BIN names clusters copied 2 times already, it is skipped in folder 125\n",
                                "FILE13.BIN names clusters copied 2 times already, it is skipped in folder 125\n"})
        EXPECT_NE(std::string::npos, log.text().find(std::string("fat_unformat_aux: ") + skipped)) << skipped;
}

// A file over the bound is skipped alone: the entries after it in its folder are files
// of their own. Two stale copies of a folder, then the live one, each naming A.BIN on
// cluster 10 (1,024, 1,000 and 1,500 bytes long: the third would copy cluster 10 a third
// time) and a LOG.TXT that grew on clusters of its own (1,000, 2,000, 3,000 bytes); the
// live folder names last NEW.BIN, on a cluster no other entry names.
TEST(FatUnformat, AFileOverTheBoundIsSkippedAlone)
{
    std::vector<uint8_t> image(64 * 1024, 0);
    // Each data cluster holds its own letter.
    for (uint32_t cluster : {10, 11, 12, 30, 31, 40, 41, 42, 43, 50, 51, 52, 53, 54, 55, 60})
        memset(crafted_cluster(image, cluster), 'a' + static_cast<int>(cluster % 26), 512);
    struct {
        uint16_t folder;
        uint32_t a_size;
        uint16_t log_cluster;
        uint32_t log_size;
    } folders[] = {{20, 1024, 30, 1000}, {21, 1000, 40, 2000}, {22, 1500, 50, 3000}};
    for (const auto &f : folders) {
        uint8_t *d = crafted_cluster(image, f.folder);
        put_entry(d, 0, ".          ", 0x10, f.folder, 0);
        put_entry(d, 1, "..         ", 0x10, 0, 0);
        put_entry(d, 2, "A       BIN", 0x20, 10, f.a_size);
        put_entry(d, 3, "LOG     TXT", 0x20, f.log_cluster, f.log_size);
    }
    put_entry(crafted_cluster(image, 22), 4, "NEW     BIN", 0x20, 60, 500);
    WorkDir work("unformat_skipped_alone");
    MultiRun run(testsupport::mem_disk_new(image), work.path);
    run.start_with("status=unformat");
    testsupport::LogCapture log;
    ASSERT_EQ(0, run_passes(&scan_params, &scan_options, &list_search_space));
    EXPECT_NE(std::string::npos, log.text().find("Selected: sectors_per_cluster=1, cluster 2 at sector 4, "));
    EXPECT_EQ((std::vector<std::string>{"inode_20/A.BIN", "inode_20/LOG.TXT", "inode_21/A.BIN", "inode_21/LOG.TXT",
                                        "inode_22/LOG.TXT", "inode_22/NEW.BIN"}),
              files_under(run.output + ".1"));
    EXPECT_NE(std::string::npos,
              log.text().find("fat_unformat_aux: A.BIN names clusters copied 2 times already, it is skipped in "
                              "folder 22\n"));
    // The newest LOG.TXT and NEW.BIN whole, from their own clusters.
    std::vector<uint8_t> newest;
    for (uint32_t cluster = 50; newest.size() < 3000; cluster++)
        newest.resize(std::min<size_t>(newest.size() + 512, 3000), static_cast<uint8_t>('a' + cluster % 26));
    EXPECT_EQ(newest, testsupport::read_file(run.output + ".1/inode_22/LOG.TXT"));
    EXPECT_EQ(std::vector<uint8_t>(500, 'a' + 60 % 26), testsupport::read_file(run.output + ".1/inode_22/NEW.BIN"));
}

TEST(FatUnformat, ClusterCopiesCountEveryClusterOfARun)
{
    cluster_copies_t copies;
    // Overlapping runs: [10, 20) twice over [15, 20), once more at [18, 30).
    cluster_copies_add(&copies, 10, 10);
    cluster_copies_add(&copies, 15, 5);
    cluster_copies_add(&copies, 18, 12);
    struct {
        uint64_t first, count;
        uint32_t most;
    } cases[] = {
        {0, 10, 0}, {9, 1, 0}, {9, 2, 1}, {10, 5, 1}, {14, 1, 1}, {14, 2, 2}, {15, 3, 2},
        {18, 2, 3}, {19, 100, 3}, {20, 10, 1}, {30, 5, 0}, {12, 0, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.most, cluster_copies_most(&copies, c.first, c.count)) << c.first << "+" << c.count;
    // Runs of one count are kept as one: filling the holes leaves a single run of 3 from
    // 10 to 30 (the first key, the count, and the end at 30).
    cluster_copies_add(&copies, 10, 8);
    cluster_copies_add(&copies, 10, 5);
    cluster_copies_add(&copies, 20, 10);
    cluster_copies_add(&copies, 20, 10);
    EXPECT_EQ((std::map<uint64_t, uint32_t>{{10, 3}, {30, 0}}), copies.runs);
    // A run to the top of the numbers does not wrap.
    cluster_copies_add(&copies, UINT64_MAX - 2, 10);
    EXPECT_EQ(1u, cluster_copies_most(&copies, UINT64_MAX - 1, 1));
}

// A destination that takes no more ends the copy walk at the file it could not hold:
// that file's part is removed, nothing after it is tried, and the run reports it.
TEST(FatUnformat, AFullDestinationEndsTheWalk)
{
    WorkDir work("unformat_full");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // No file may pass 55,000 bytes: the first, 60,000 bytes long, can't be written.
        signal(SIGXFSZ, SIG_IGN);
        MultiRun run(testsupport::mem_disk_new(crafted_overlapping_volume()), work.path);
        run.start_with("status=unformat");
        struct rlimit limit = {55000, 55000};
        setrlimit(RLIMIT_FSIZE, &limit);
        const int result = run_passes(&scan_params, &scan_options, &list_search_space);
        _exit(result == 3 && scan_params.file_count == 0 && scan_params.status == STATUS_QUIT ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_EQ(0u, files_under(work.path + "/out.1").size());
}
