/*
 * Tests how a carved file record is closed and finished. carved_file_close gives blocks that are
 * not kept back to the free-space list, carved_file_check_and_close and written_file_check judge a
 * written output by its final check, minimum size and the disk's end, written_file_keep reports a
 * failed cut, and output_dir_make picks a numbered folder. Each test uses a Finish fixture, which
 * points the shared scan_params at a 1 MiB disk of 512-byte sectors and owns one record tied to
 * its own format stat. Tests that change scan_params.status or refused_count set them back to 0
 * afterwards, because later tests read the same global.
 */
#include "carve_test_util.h"

#include "file_recovery/carve/file_finish.h"
#include "file_recovery/carve/format_helpers.h"
#include "file_recovery/carve/scan_params.h"
#include "file_recovery/fs/unfinished_output.h"
#include "support/fixtures.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;
using carvetest::Range;
using carvetest::ranges;
using carvetest::SpaceList;

namespace {

struct Finish {
    disk_dev_t disk{};
    format_desc_t desc{"jpg", "", 0, 0, 1, 1, nullptr};
    format_stat_t stat{0, 0, &desc};
    carved_file_t *file;
    SpaceList space;

    // Resets file_count so each case counts only its own kept files, and sets disk and blocksize
    // that the closing code reads through scan_params.
    Finish()
    {
        disk.sector_size = 512;
        disk.disk_size = 1 << 20;
        disk.real_size = 1 << 20;
        scan_params.disk = &disk;
        scan_params.blocksize = 512;
        scan_params.status = 0;
        scan_params.file_count = 0;
        file = carvetest::new_record(512);
        // Ranges given back are marked with this stat, so tests compare them against &f.stat.
        file->stat = &stat;
    }
    ~Finish()
    {
        // The destructor clears scan_params.disk so no later test reads this fixture's disk after
        // it is gone.
        file_blocks_free(file);
        free(file);
        scan_params.disk = nullptr;
    }
    // Appends blocks of 512 bytes from start through end inclusive; the loop ends only because
    // file_block_add moves off forward.
    void take(uint64_t start, uint64_t end)
    {
        alloc_data_t *cur = search_space_first(&space.head);
        for (uint64_t off = start; off <= end;)
            file_block_add(file, &space.head, &cur, &off, 512, 1);
    }
};

TEST(FileFinish, CloseGivesBackWhatIsNotKept)
{
    {
        // Rejected: every block back, the first range marked with the format.
        Finish f;
        carvetest::build(&f.space.head, {{0, 65535}});
        f.take(4096, 8191);
        f.file->size = 0;
        EXPECT_EQ(0, carved_file_close(f.file, &scan_params, 1, &f.space.head));
        // The range taken from 4096 to 8191 comes back as its own element, marked with the format,
        // and is not merged into the untaken 0 to 4095.
        EXPECT_EQ((std::vector<Range>{{0, 4095}, {4096, 65535, &f.stat}}), ranges(&f.space.head));
        EXPECT_EQ(nullptr, f.file->stat);
        EXPECT_TRUE(list_is_empty(&f.file->location.link));
    }
    {
        // Kept within its first element: the tail of the element goes back, result 1.
        Finish f;
        carvetest::build(&f.space.head, {{0, 65535}});
        f.take(0, 8191);
        f.file->size = 5000;
        EXPECT_EQ(1, carved_file_close(f.file, &scan_params, 1, &f.space.head));
        // A size of 5000 rounds up to 10 blocks, which ends at 5120, so 5120 to 8191 goes back and
        // joins the free 8192 to 65535.
        EXPECT_EQ((std::vector<Range>{{5120, 65535}}), ranges(&f.space.head));
    }
    {
        // A whole element past the size goes back: result 2.
        Finish f;
        carvetest::build(&f.space.head, {{0, 65535}});
        f.take(0, 1023);
        f.take(4096, 5119);
        f.file->size = 1024;
        EXPECT_EQ(2, carved_file_close(f.file, &scan_params, 1, &f.space.head));
        // Only 0 to 1023 is kept; the element 4096 to 5119 comes back and joins the free 1024 to
        // 4095.
        EXPECT_EQ((std::vector<Range>{{1024, 5119}, {5120, 65535}}), ranges(&f.space.head));
    }
    {
        Finish f;
        // A record with no stat gives a result of 0.
        f.file->stat = nullptr;
        EXPECT_EQ(0, carved_file_close(f.file, &scan_params, 1, &f.space.head));
    }
}

void final_to_900(carved_file_t *file)
{
    // A final check that always leaves 900 bytes, whatever the size was before.
    file->size = 900;
}

// Holds the last path given to the rename hook; it is cleared for each case, so a file that is not
// kept shows an empty string.
std::string g_renamed;
void note_rename(const char *path)
{
    g_renamed = path;
}

// A file written during the carve: final check, minimum size, deletion or rename.
TEST(FileFinish, CheckAndCloseAWrittenFile)
{
    struct Case {
        uint64_t size, min_size;
        bool with_final;
        // The flag is passed to carved_file_check_and_close; status is put into
        // scan_params.status.
        int32_t flag;
        uint32_t status;
        bool kept;
        uint64_t final_size;
    } cases[] = {
        {1000, 1024, false, 1, 0, false, 0}, // too small: logged and deleted
        {1000, 1024, false, 0, 0, false, 0},
        {2000, 1024, false, 1, 0, true, 2000},
        {2000, 0, true, 1, 0, true, 900},    // the final check runs
        {2000, 0, true, 0, 0, true, 2000},   // not without the flag
        {2000, 0, true, 1, 6, true, 2000},   // nor when saving everything
        {2000, 1024, true, 1, 0, false, 0},  // final check leaves it too small
        {2 << 20, 0, false, 1, 0, true, 1 << 20}, // never past the disk
    };
    std::string dir = testsupport::scratch_dir("finish_written");
    int i = 0;
    for (auto &c : cases) {
        Finish f;
        std::string path = dir + "/" + std::to_string(i++) + ".jpg";
        snprintf(f.file->name, sizeof(f.file->name), "%s", path.c_str());
        f.file->handle = fopen(path.c_str(), "w+b");
        fputs("data", f.file->handle);
        f.file->size = c.size;
        f.file->min_size = c.min_size;
        f.file->final_check = c.with_final ? final_to_900 : nullptr;
        f.file->rename = note_rename;
        scan_params.status = c.status;
        g_renamed.clear();
        testsupport::LogCapture log;
        carved_file_check_and_close(f.file, &scan_params, c.flag);
        EXPECT_EQ(nullptr, f.file->handle);
        EXPECT_EQ(c.kept, fs::exists(path)) << i;
        EXPECT_EQ(c.final_size, f.file->size) << i;
        EXPECT_EQ(c.kept ? path : "", g_renamed) << i;
        // file_count counts every kept file, but stat.recovered counts one only when status is 0.
        EXPECT_EQ(c.kept ? 1u : 0u, scan_params.file_count) << i;
        EXPECT_EQ(c.kept && c.status == 0 ? 1u : 0u, f.stat.recovered) << i;
        if (c.min_size == 1024 && c.size == 1000) {
            // The whole log must match, including the space before the size inside the brackets.
            EXPECT_EQ(path + " File too small ( 1000 < 1024), reject it\n", log.text());
        }
    }
    scan_params.status = 0;
}

// The final-check step every road that writes carved files shares: the verdicts.
TEST(FileFinish, WrittenFileCheckVerdicts)
{
    struct Case {
        const char *what;
        bool run_check, with_final;
        uint64_t min_size, disk_size;
        int verdict;
        uint64_t size;
    } cases[] = {
        {"kept at the check's end", true, true, 0, 1 << 20, WRITTEN_FILE_KEPT, 900},
        {"no check asked", false, true, 0, 1 << 20, WRITTEN_FILE_KEPT, 2000},
        {"no final check", true, false, 0, 1 << 20, WRITTEN_FILE_KEPT, 2000},
        {"below the minimum", true, true, 1000, 1 << 20, WRITTEN_FILE_TOO_SMALL, 900},
        {"disk smaller than the end", true, true, 0, 500, WRITTEN_FILE_KEPT, 500},
    };
    for (const Case &c : cases) {
        Finish f;
        f.disk.disk_size = c.disk_size;
        f.file->size = 2000;
        f.file->min_size = c.min_size;
        f.file->final_check = c.with_final ? final_to_900 : nullptr;
        // The last case sets the disk size to 500, so the 900 left by the final check is cut to
        // 500.
        EXPECT_EQ(c.verdict, written_file_check(f.file, &f.disk, c.run_check)) << c.what;
        EXPECT_EQ(c.size, f.file->size) << c.what;
    }
    Finish f;
    f.file->size = 2000;
    // A final check that leaves a size of 0 is a rejection.
    f.file->final_check = [](carved_file_t *file) { file->size = 0; };
    EXPECT_EQ(WRITTEN_FILE_REJECTED, written_file_check(f.file, &f.disk, true));
    f.file->size = 2000;
    f.file->final_check = [](carved_file_t *file) { file->size = 5000; };
    // An end of 5000, past the 2000 written, gives WRITTEN_FILE_LONGER, and the size goes back to
    // 2000, as the next check shows.
    EXPECT_EQ(WRITTEN_FILE_LONGER, written_file_check(f.file, &f.disk, true));
    EXPECT_EQ(2000u, f.file->size);
}

// A cut that fails is reported and leaves every written byte; the output is closed.
TEST(FileFinish, AFailedCutKeepsTheWrittenBytes)
{
    const std::string path = testsupport::scratch_dir("finish_cut") + "/0000001.bin";
    testsupport::write_file(path, std::string(3000, 'x').data(), 3000);
    Finish f;
    f.file->handle = fopen(path.c_str(), "rb"); // no writing through it: the cut fails
    f.file->size = 1000;
    testsupport::LogCapture log;
    std::string where;
    // The result is -1, where still gets the path, and the handle is closed even though the cut
    // failed.
    EXPECT_EQ(-1, written_file_keep(f.file, path, &where, nullptr));
    EXPECT_EQ(nullptr, f.file->handle);
    EXPECT_EQ(path, where);
    EXPECT_EQ(3000u, fs::file_size(path));
    // The message must start at offset 0 of the log.
    EXPECT_EQ(0u, log.text().find("Cannot cut " + path + " to 1000 bytes")) << log.text();
}

// A file written during the carve under its temporary name: once whole it takes its
// real name, cut, and counts as found; one whose cut or real name the destination
// refuses leaves nothing under either name and counts as refused, never as found.
TEST(FileFinish, AFinishTheDestinationRefusesCountsRefused)
{
    struct Case {
        const char *what;
        void (*refuse)(unfinished_output_t *out);
        bool kept;
    } cases[] = {
        {"whole", nullptr, true},
        // The stream can't cut the file.
        {"cut refused",
         [](unfinished_output_t *out) {
             // Reopening the file read-only keeps its path but makes the later cut fail.
             fclose(out->file);
             out->file = fopen(out->path.c_str(), "rb");
         },
         false},
        // The file is gone from its folder: it can't take its real name.
        {"real name refused", [](unfinished_output_t *out) { unlink(out->path.c_str()); }, false},
    };
    const std::string root = testsupport::scratch_dir("finish_refused");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Finish f;
        // Reset here because each case expects a refused count of exactly 0 or 1.
        scan_params.refused_count = 0;
        const std::string folder = root + "/" + c.what;
        // Ownership goes to the record; carved_file_check_and_close must clear f.file->unfinished,
        // as checked below.
        auto *out = new unfinished_output_t;
        ASSERT_TRUE(unfinished_output_open(root, std::string(c.what) + "/0000016.jpg", true, out));
        fputs(std::string(3000, 'x').c_str(), out->file);
        if (c.refuse != nullptr)
            c.refuse(out);
        // The record starts under the temporary path; a kept file must end with name set to its
        // real path, folder/0000016.jpg.
        snprintf(f.file->name, sizeof(f.file->name), "%s", out->path.c_str());
        f.file->handle = out->file;
        f.file->unfinished = out;
        f.file->size = 1000;
        testsupport::LogCapture log;
        carved_file_check_and_close(f.file, &scan_params, 1);
        EXPECT_EQ(nullptr, f.file->handle);
        EXPECT_EQ(nullptr, f.file->unfinished);
        EXPECT_EQ(c.kept ? 1u : 0u, scan_params.file_count);
        EXPECT_EQ(c.kept ? 1u : 0u, f.stat.recovered);
        EXPECT_EQ(c.kept ? 0u : 1u, scan_params.refused_count);
        if (c.kept) {
            EXPECT_EQ(std::vector<uint8_t>(1000, 'x'), testsupport::read_file(folder + "/0000016.jpg"));
            EXPECT_EQ(folder + "/0000016.jpg", std::string(f.file->name));
        } else {
            // A refused finish must leave the folder with nothing in it under either name.
            EXPECT_TRUE(fs::is_empty(folder)) << log.text();
        }
    }
    scan_params.refused_count = 0;
}

TEST(FileFinish, OutputFolderNumbers)
{
    std::string base = testsupport::scratch_dir("finish_dirs") + "/recup_dir";
    // Returns the number it added as a suffix; a second call with the same start skips .1, which
    // now exists, and makes .2.
    EXPECT_EQ(1, output_dir_make(base.c_str(), 1));
    EXPECT_EQ(2, output_dir_make(base.c_str(), 1)); // .1 exists now
    EXPECT_TRUE(fs::is_directory(base + ".1") && fs::is_directory(base + ".2"));
    // When creation fails for a reason other than the folder already existing, the starting number
    // comes back unchanged.
    EXPECT_EQ(7, output_dir_make("/proc/no/such/place", 7)); // other errors: given up
}

} // namespace
