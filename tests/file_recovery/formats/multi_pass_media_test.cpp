// The multi-pass driver with the real format modules: real files written byte for
// byte, 500 files a folder, output failures, ext2 indirect blocks, and the fragment
// search bringing split pictures back whole.
#include "file_recovery/carve/multi_test_util.h"
#include "file_recovery/carve/pass_test_util.h"

#include "file_recovery/carve/multi_pass.h"
#include "file_recovery/carve/session_file.h"
#include "file_recovery/formats/format_table.h"
#include "formats_test_util.h"
#include "support/log_capture.h"
#include "support/mem_disk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

using namespace multitest;
using fmttest::media;
using fmttest::video;

namespace {

// The format table at its defaults.
std::vector<format_enable_t> real_table()
{
    std::vector<format_enable_t> table(format_enable_list, format_enable_list + FORMAT_TABLE_SIZE + 1);
    format_enable_reset_defaults(table.data());
    return table;
}


struct Placed {
    std::string name;
    uint64_t offset;
    std::vector<uint8_t> bytes;
};

// Files placed at the given offsets in an image of zeros.
std::vector<uint8_t> image_of(const std::vector<Placed> &files, uint64_t size)
{
    std::vector<uint8_t> image(size, 0);
    for (const Placed &p : files) {
        EXPECT_LE(p.offset + p.bytes.size(), size);
        memcpy(image.data() + p.offset, p.bytes.data(), p.bytes.size());
    }
    return image;
}

std::string output_name(uint64_t offset, const char *extension)
{
    char name[64];
    snprintf(name, sizeof(name), "%07llu.%s", static_cast<unsigned long long>(offset / 512), extension);
    return name;
}


const uint32_t split_bs = 512;

// A block that can't lie inside a JPEG's coded data: random bytes without 0xFF but
// for one marker that may not stand there.
std::string foreign_block(uint32_t seed)
{
    std::mt19937 r(seed);
    std::string b(split_bs, '\0');
    for (char &c : b)
        c = static_cast<char>(r() % 255);
    b[100] = static_cast<char>(0xFF);
    b[101] = 0x12;
    return b;
}

// A file split after its first `head` blocks (3 unless given) by `gap` foreign blocks,
// from block `at`. Returns the block after it.
uint64_t place_split(std::map<uint64_t, std::string> &stamps, const std::vector<uint8_t> &file, uint64_t at,
                     uint32_t gap, uint32_t seed, uint64_t head = 3)
{
    const std::string bytes(file.begin(), file.end());
    stamps[at * split_bs] = bytes.substr(0, head * split_bs);
    for (uint32_t g = 0; g < gap; g++)
        stamps[(at + head + g) * split_bs] = foreign_block(seed + g);
    stamps[(at + head + gap) * split_bs] = bytes.substr(head * split_bs);
    return at + head + gap + (file.size() - head * split_bs + split_bs - 1) / split_bs;
}

std::string jpg_name(uint64_t block)
{
    char name[32];
    snprintf(name, sizeof(name), "%07llu.jpg", static_cast<unsigned long long>(block * split_bs / 512));
    return name;
}

} // namespace

TEST(MultiPassMedia, WritesEachRealFileIntoTheFirstFolder)
{
    for (uint32_t bs : {512u, 4096u}) {
        SCOPED_TRACE(bs);
        WorkDir work("multi_media_" + std::to_string(bs));
        // Each file on a block start, two blocks of zeros after it at least.
        std::vector<Placed> files = {
            {"jpeg-exif.jpg", 0, media("jpeg-exif.jpg")},       {"sound.wav", 0, media("sound.wav")},
            {"jpeg-baseline.jpg", 0, media("jpeg-baseline.jpg")},
            {"video-avi1.avi", 0, media("video-avi1.avi")},
            {"convert.tif", 0, testsupport::read_file(testsupport::fixture_path("src/export_finish/convert.tif"))},
            {"jpeg-restart.jpg", 0, media("jpeg-restart.jpg")},
        };
        uint64_t at = 8 * bs;
        for (Placed &p : files) {
            p.offset = at;
            at += (p.bytes.size() + bs - 1) / bs * bs + 2 * bs;
        }
        MultiRun run(testsupport::mem_disk_new(image_of(files, at + 4 * bs)), work.path, real_table());
        scan_params.blocksize = bs;
        testsupport::LogCapture log;
        ASSERT_EQ(0, run_passes(&scan_params, &scan_options, &list_search_space));
        EXPECT_EQ((std::vector<std::string>{"STATUS_FIND_OFFSET", "STATUS_EXT2_OFF"}), statuses(log.text()));
        EXPECT_EQ(STATUS_QUIT, scan_params.status);
        EXPECT_TRUE(passtest::found_files().empty()); // nothing is listed on this road
        std::vector<std::string> expected;
        for (size_t i = 0; i < files.size(); i++) {
            const Placed &p = files[i];
            const char *ext = strrchr(p.name.c_str(), '.') + 1;
            const std::string path = run.output + ".1/" + output_name(p.offset, ext);
            expected.push_back(output_name(p.offset, ext));
            // The TIFF, too, is cut where its structure ends.
            std::vector<uint8_t> written = testsupport::read_file(path);
            EXPECT_EQ(testsupport::sha256_bytes(p.bytes.data(), p.bytes.size()),
                      testsupport::sha256_bytes(written.data(), written.size()))
                << p.name;
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, files_under(run.output + ".1"));
        EXPECT_FALSE(work.exists(SESSION_FILE_NAME));
        EXPECT_EQ(files.size(), scan_params.file_count);
    }
}

// The driver walks the search space it is given, not the process-wide one: a list of
// its own over the picture carves it, and the process-wide list is left as it was.
TEST(MultiPassMedia, TheGivenSearchSpaceIsTheOneWalked)
{
    WorkDir work("multi_own_list");
    const std::vector<uint8_t> jpg = media("jpeg-exif.jpg");
    std::vector<Placed> files = {{"jpeg-exif.jpg", 64 * 1024, jpg}};
    MultiRun run(testsupport::mem_disk_new(image_of(files, 256 * 1024)), work.path, real_table());
    run.only({"jpg"});
    scan_params.blocksize = 512;
    // The process-wide list holds only zeros before the picture.
    search_space_init(&list_search_space, run.disk, &run.part);
    search_space_remove(&list_search_space, 32 * 1024, 256 * 1024 - 1);
    list_head_t own;
    list_init(&own);
    search_space_init(&own, run.disk, &run.part);
    ASSERT_EQ(0, run_passes(&scan_params, &scan_options, &own));
    EXPECT_EQ(jpg, testsupport::read_file(run.output + ".1/" + output_name(64 * 1024, "jpg")));
    EXPECT_EQ(1u, scan_params.file_count);
    EXPECT_TRUE(list_is_empty(&own)); // released at the end of the run
    ASSERT_FALSE(list_is_empty(&list_search_space));
    EXPECT_EQ(0u, search_space_first(&list_search_space)->start);
    EXPECT_EQ(32u * 1024 - 1, search_space_first(&list_search_space)->end);
    EXPECT_EQ(&list_search_space, search_space_first(&list_search_space)->link.next);
}

TEST(MultiPassMedia, FilesSpillIntoTheNextFolderEvery500)
{
    WorkDir work("multi_spill");
    const std::vector<uint8_t> jpg = testsupport::read_file(testsupport::fixture_path("carve/gradient.jpg"));
    ASSERT_FALSE(jpg.empty());
    std::vector<Placed> files;
    for (uint64_t i = 0; i < 501; i++)
        files.push_back({"gradient.jpg", 1024 * (i + 1), jpg});
    MultiRun run(testsupport::mem_disk_new(image_of(files, 1024 * 503)), work.path, real_table());
    run.only({"jpg"});
    scan_params.blocksize = 512;
    ASSERT_EQ(0, run_passes(&scan_params, &scan_options, &list_search_space));
    EXPECT_EQ(500u, files_under(run.output + ".1").size());
    EXPECT_EQ((std::vector<std::string>{output_name(1024 * 501, "jpg")}), files_under(run.output + ".2"));
    EXPECT_EQ(jpg, testsupport::read_file(run.output + ".2/" + output_name(1024 * 501, "jpg")));
}

TEST(MultiPassMedia, AnOutputThatCantBeMadeEndsTheRunCleanly)
{
    WorkDir work("multi_unwritable");
    // The output folder would have to be made inside a file.
    ASSERT_TRUE(testsupport::write_file(work.path + "/blocker", "x", 1));
    std::vector<Placed> files = {{"jpeg-exif.jpg", 8192, media("jpeg-exif.jpg")}};
    MultiRun run(testsupport::mem_disk_new(image_of(files, 64 * 1024)), work.path, real_table());
    run.output = work.path + "/blocker/out";
    scan_params.output_folder = run.output.data();
    scan_params.blocksize = 512;
    testsupport::LogCapture log;
    // The run ends at the pass that failed, and says so.
    ASSERT_EQ(3, run_passes(&scan_params, &scan_options, &list_search_space));
    EXPECT_NE(std::string::npos, log.text().find("Cannot create file ")) << log.text();
    EXPECT_EQ(STATUS_QUIT, scan_params.status);
    // Saved to resume at the file that could not be written.
    std::vector<uint8_t> b = testsupport::read_file(SESSION_FILE_NAME);
    EXPECT_NE(std::string::npos, std::string(b.begin(), b.end()).find("status=ext2_off,16,inter\n"));
}

// A file larger than the destination takes (here no file may pass 16,000 bytes) is no
// recovered file: its cut output is removed (nothing stays under its temporary name or
// its real one), it is counted refused and not found, and the run goes on with the files
// that fit.
TEST(MultiPassMedia, AFileTooLargeForTheDestinationIsRemovedAndTheRunGoesOn)
{
    WorkDir work("multi_efbig");
    const std::vector<uint8_t> large = media("jpeg-exif.jpg");      // 18,024 bytes
    const std::vector<uint8_t> fits = media("jpeg-progressive.jpg"); // 13,764 bytes
    const std::vector<Placed> files = {{"jpeg-exif.jpg", 4096, large}, {"jpeg-progressive.jpg", 32768, fits}};
    const int code = under_file_size_limit(16000, [&] {
        MultiRun run(testsupport::mem_disk_new(image_of(files, 64 * 1024)), work.path, real_table());
        scan_params.blocksize = 512;
        testsupport::LogCapture log;
        if (run_passes(&scan_params, &scan_options, &list_search_space) != 0)
            return 1;
        if (scan_params.file_count != 1)
            return 2;
        if (scan_params.refused_count != 1 ||
            log.text().find("1 file refused by the destination, removed\n") == std::string::npos)
            return 3;
        return 0;
    });
    EXPECT_EQ(0, code) << "1: the run failed, 2: not one file counted found, 3: not one counted refused";
    const std::string kept = output_name(32768, "jpg");
    for (const std::string &f : files_under(work.path + "/out.1"))
        if (f != kept)
            ADD_FAILURE() << f << ": " << std::filesystem::file_size(work.path + "/out.1/" + f) << " of "
                          << large.size() << " bytes left";
    EXPECT_EQ(fits, testsupport::read_file(work.path + "/out.1/" + kept));
    // The session, 40 KiB and more, could not be written either: nothing half-made stays.
    EXPECT_FALSE(work.exists(SESSION_FILE_NAME ".part"));
}

TEST(MultiPassMedia, Ext2IndirectBlocksAreLeftOutOfTheFile)
{
    std::ifstream manifest(testsupport::fixture_path("images/ext2-indirect.manifest"));
    std::string line, sha;
    while (std::getline(manifest, line))
        if (line.rfind("file\t", 0) == 0)
            sha = line.substr(line.rfind('\t') + 1);
    ASSERT_EQ(64u, sha.size());
    for (int ext2 : {1, 0}) {
        SCOPED_TRACE(ext2);
        WorkDir work("multi_ext2_" + std::to_string(ext2));
        MultiRun run(testsupport::fixture_image_disk("ext2-indirect"), work.path, real_table());
        run.only({"jpg"});
        scan_options.mode_ext2 = ext2;
        scan_params.blocksize = 1024;
        testsupport::LogCapture log;
        ASSERT_EQ(0, run_passes(&scan_params, &scan_options, &list_search_space));
        // The picture's first block is block 90 of the volume.
        const std::string path = run.output + ".1/" + output_name(90 * 1024, "jpg");
        const std::string written = testsupport::sha256_file(path);
        if (ext2) {
            EXPECT_EQ(sha, written);
            EXPECT_NE(std::string::npos, log.text().find("Skipping sector        204/4095\n"));
        } else {
            EXPECT_NE(sha, written);
        }
    }
}

TEST(MultiPassMedia, SplitPicturesComeBackWholeOnlyWithTheSearch)
{
    const std::vector<uint8_t> jpg = media("jpeg-baseline.jpg");
    ASSERT_FALSE(jpg.empty());
    for (int32_t paranoid : {2, 1}) {
        SCOPED_TRACE(paranoid);
        WorkDir work("fragment_split_" + std::to_string(paranoid));
        MultiRun run(passtest::sparse_disk_new(256 * split_bs), work.path, real_table());
        auto &stamps = passtest::sparse_of(run.disk)->stamps;
        const uint64_t a = 8;
        const uint64_t b = place_split(stamps, jpg, a, 1, 1) + 4;
        place_split(stamps, jpg, b, 2, 10);
        run.only({"jpg"});
        scan_options.paranoid = paranoid;
        scan_params.blocksize = split_bs;
        testsupport::LogCapture log;
        ASSERT_EQ(0, run_passes(&scan_params, &scan_options, &list_search_space));
        if (paranoid == 2) {
            EXPECT_EQ((std::vector<std::string>{jpg_name(a), jpg_name(b)}), files_under(run.output + ".1"));
            for (uint64_t at : {a, b})
                EXPECT_EQ(jpg, testsupport::read_file(run.output + ".1/" + jpg_name(at))) << at;
            EXPECT_NE(std::string::npos, log.text().find("phase=0 +2\n"));
        } else {
            EXPECT_TRUE(files_under(run.output + ".1").empty());
        }
    }
}

// A fragment-search trial that the destination refuses part way (no file may pass 3,000
// bytes: the picture's head and the foreign block after it fit, the trial past that
// block does not) leaves nothing of the picture under either name, and the run says it
// failed.
TEST(MultiPassMedia, ATrialTheDestinationRefusesLeavesNothing)
{
    const std::vector<uint8_t> jpg = media("jpeg-baseline.jpg");
    WorkDir work("fragment_refused");
    const int code = under_file_size_limit(3000, [&] {
        MultiRun run(passtest::sparse_disk_new(64 * split_bs), work.path, real_table());
        place_split(passtest::sparse_of(run.disk)->stamps, jpg, 8, 1, 1);
        run.only({"jpg"});
        scan_options.paranoid = 2;
        scan_params.blocksize = split_bs;
        testsupport::LogCapture log;
        if (run_passes(&scan_params, &scan_options, &list_search_space) != 3)
            return 1;
        if (log.text().find("sorvane_bf_frag ") == std::string::npos)
            return 2;
        return scan_params.file_count == 0 && scan_params.refused_count == 1 ? 0 : 3;
    });
    EXPECT_EQ(0, code) << "1: the run did not fail, 2: no trial was made, 3: counted wrong";
    for (const std::string &f : files_under(work.path + "/out.1"))
        ADD_FAILURE() << f << ": " << std::filesystem::file_size(work.path + "/out.1/" + f) << " of " << jpg.size()
                      << " bytes left";
}

TEST(MultiPassMedia, AFlashVideoSplitByAForeignBlockComesBackAsASinglePassWritesIt)
{
    const std::vector<uint8_t> flv = video("movie.flv");
    ASSERT_GT(flv.size(), 8 * split_bs);
    const uint64_t at = 8;
    const std::string name = output_name(at * split_bs, "flv");
    std::vector<uint8_t> single;
    {
        WorkDir work("fragment_flv_whole");
        MultiRun run(passtest::sparse_disk_new(64 * split_bs), work.path, real_table());
        passtest::sparse_of(run.disk)->stamps[at * split_bs] = std::string(flv.begin(), flv.end());
        run.only({"flv"});
        scan_params.blocksize = split_bs;
        ASSERT_EQ(0, run_passes(&scan_params, &scan_options, &list_search_space));
        single = testsupport::read_file(run.output + ".1/" + name);
    }
    EXPECT_EQ(flv, single);

    // The foreign block goes where a tag header lies early enough in its block for one
    // more tag after it. It reads as a tag there (the size of the tag before it is
    // right) and breaks right after: the trials that take it learn that tag's size, and
    // the trial that skips the block must go on with the size the saved record holds.
    uint64_t tag = fmttest::be_at(flv, 5, 4);
    while (tag < 3 * split_bs || tag % split_bs + 15 + 8 + 16 > split_bs) {
        ASSERT_LT(tag + 16, flv.size());
        tag += fmttest::be_at(flv, tag + 5, 3) + 15;
    }
    const uint64_t head = tag / split_bs;
    std::string foreign = foreign_block(20);
    const uint8_t fake[] = {flv[tag], flv[tag + 1], flv[tag + 2], flv[tag + 3], 9, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0};
    foreign.replace(tag % split_bs, sizeof(fake), reinterpret_cast<const char *>(fake), sizeof(fake));

    WorkDir work("fragment_flv_split");
    MultiRun run(passtest::sparse_disk_new(64 * split_bs), work.path, real_table());
    auto &stamps = passtest::sparse_of(run.disk)->stamps;
    place_split(stamps, flv, at, 1, 20, head);
    stamps[(at + head) * split_bs] = foreign;
    run.only({"flv"});
    scan_options.paranoid = 2;
    scan_params.blocksize = split_bs;
    ASSERT_EQ(0, run_passes(&scan_params, &scan_options, &list_search_space));
    EXPECT_EQ((std::vector<std::string>{name}), files_under(run.output + ".1"));
    EXPECT_EQ(single, testsupport::read_file(run.output + ".1/" + name));
}

// A trial that stops cleanly on foreign bytes is no recovered file. After the head of a
// real Flash video (its metadata gives its file size) comes a foreign block that breaks
// its chain of tags, then a block whose bytes at the next tag hold the right size of the
// tag before it and a tag of size 0: the trial that takes that block ends cleanly there,
// short of the announced size. With the video's tail after those two blocks, the trial
// that skips both brings the whole file back; with its tail nowhere, nothing is saved.
TEST(MultiPassMedia, AFlashVideoTrialEndingOnForeignBytesIsNotRecovered)
{
    const std::vector<uint8_t> flv = video("movie.flv");
    uint64_t tag = fmttest::be_at(flv, 5, 4);
    while (tag < 3 * split_bs || tag % split_bs + 15 > split_bs) {
        ASSERT_LT(tag + 16, flv.size());
        tag += fmttest::be_at(flv, tag + 5, 3) + 15;
    }
    const uint64_t head = tag / split_bs;
    std::string stops = foreign_block(31);
    stops.replace(tag % split_bs, 4, reinterpret_cast<const char *>(flv.data() + tag), 4);
    stops.replace(tag % split_bs + 4, 11, 11, '\0');
    const uint64_t at = 8;
    const std::string name = output_name(at * split_bs, "flv");
    for (bool tail : {true, false}) {
        SCOPED_TRACE(tail);
        WorkDir work(std::string("fragment_flv_clean_stop_") + (tail ? "tail" : "no_tail"));
        MultiRun run(passtest::sparse_disk_new(64 * split_bs), work.path, real_table());
        auto &stamps = passtest::sparse_of(run.disk)->stamps;
        place_split(stamps, flv, at, 2, 30, head);
        stamps[(at + head + 1) * split_bs] = stops;
        if (!tail)
            stamps.erase((at + head + 2) * split_bs);
        run.only({"flv"});
        scan_options.paranoid = 2;
        scan_params.blocksize = split_bs;
        testsupport::LogCapture log;
        ASSERT_EQ(0, run_passes(&scan_params, &scan_options, &list_search_space));
        EXPECT_NE(std::string::npos, log.text().find("sorvane_bf_frag ")) << "the search tried the video";
        if (tail) {
            EXPECT_EQ((std::vector<std::string>{name}), files_under(run.output + ".1"));
            EXPECT_EQ(flv, testsupport::read_file(run.output + ".1/" + name));
        } else {
            EXPECT_TRUE(files_under(run.output + ".1").empty());
            EXPECT_EQ(0u, scan_params.file_count);
        }
    }
}

// A picture whose tail lies nowhere on the image: after its first blocks comes a block
// that can't belong to it, then blocks without a single 0xFF byte but for one end-of-
// image marker. Skipping the foreign block gives markers that look right (coded data up
// to FF D9, or up to the end); the coded data decoded is not the picture's, so no
// stitched picture is saved or counted.
TEST(MultiPassMedia, APictureWhoseTailIsNowhereIsNotRecovered)
{
    const std::vector<uint8_t> jpg = media("jpeg-baseline.jpg");
    WorkDir work("fragment_no_tail");
    MultiRun run(passtest::sparse_disk_new(64 * split_bs), work.path, real_table());
    auto &stamps = passtest::sparse_of(run.disk)->stamps;
    const std::string bytes(jpg.begin(), jpg.end());
    stamps[8 * split_bs] = bytes.substr(0, 3 * split_bs);
    stamps[11 * split_bs] = foreign_block(7);
    for (uint32_t b = 12; b < 64; b++) {
        std::string filler = foreign_block(1000 + b);
        filler[100] = 0x12;
        if (b == 20) {
            filler[300] = static_cast<char>(0xFF);
            filler[301] = static_cast<char>(0xD9);
        }
        stamps[b * split_bs] = filler;
    }
    run.only({"jpg"});
    scan_options.paranoid = 2;
    scan_params.blocksize = split_bs;
    testsupport::LogCapture log;
    ASSERT_EQ(0, run_passes(&scan_params, &scan_options, &list_search_space));
    EXPECT_NE(std::string::npos, log.text().find("sorvane_bf_frag ")) << "the search tried the picture";
    EXPECT_TRUE(files_under(run.output + ".1").empty());
    EXPECT_EQ(0u, scan_params.file_count);
    EXPECT_NE(std::string::npos, log.text().find("phase=0 +0\n"));
    EXPECT_NE(std::string::npos, log.text().find("phase=1 +0\n"));
}

TEST(MultiPassMedia, AStopEndsTheSearchWithinOneTrial)
{
    const std::vector<uint8_t> jpg = media("jpeg-baseline.jpg");
    WorkDir work("fragment_stop");
    // A picture whose end never comes: every block after its third is foreign.
    MultiRun run(passtest::sparse_disk_new(4096 * split_bs), work.path, real_table());
    passtest::SparseDisk *d = passtest::sparse_of(run.disk);
    const std::string bytes(jpg.begin(), jpg.end());
    d->stamps[8 * split_bs] = bytes.substr(0, 3 * split_bs);
    for (uint32_t g = 0; g < 4000; g++)
        d->stamps[(11 + g) * split_bs] = foreign_block(100 + g);
    uint64_t search_reads = 0, at_stop = 0;
    d->on_read = [&](uint64_t n) {
        if (scan_params.status != STATUS_EXT2_OFF_BF)
            return;
        if (++search_reads == 300) {
            run_control_stop(&scan_params);
            at_stop = n;
        }
    };
    run.only({"jpg"});
    scan_options.paranoid = 2;
    scan_params.blocksize = split_bs;
    ASSERT_EQ(0, run_passes(&scan_params, &scan_options, &list_search_space));
    ASSERT_NE(0u, at_stop);
    // One trial reads at most 1000 blocks past the error; this one stops at its first.
    EXPECT_LE(d->reads.load() - at_stop, 2u);
    EXPECT_EQ(STATUS_QUIT, scan_params.status);
    EXPECT_TRUE(files_under(run.output + ".1").empty());
    std::vector<uint8_t> b = testsupport::read_file(SESSION_FILE_NAME);
    EXPECT_NE(std::string::npos, std::string(b.begin(), b.end()).find("status=ext2_off_bf,"));
}

