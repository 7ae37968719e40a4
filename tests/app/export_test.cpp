#include "app_test_util.h"

#include "app/ansi_text.h"
#include "app/export_worker.h"
#include "app/file_type.h"
#include "app/scan_workers.h"
#include "file_recovery/fs/fs_opener.h"
#include "file_recovery/fs/unfinished_output.h"
#include "file_recovery/partition/fs_types.h"
#include "support/fixtures.h"
#include "support/mem_disk.h"
#include "support/test_disks.h"

#include <algorithm>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace {

using apptest::add_entry;
using apptest::add_found;
using apptest::collect_and_tick_all;
using apptest::files_under;
using apptest::Message;
using apptest::RecordingSink;
using apptest::ScriptClock;

const char *const ROOT_NAME = "Marvik数据恢复的文件";

// A file system's copy operation as the export sees it: the file lands under the
// context's output folder with the entry's own name, made safe by the one helper. The
// export hands it its own copy of each entry: contents go by the entry's name.
std::map<std::string, std::string> g_contents;
std::vector<std::string> g_copy_folders;
std::function<void(const file_entry_t *)> g_on_copy;
std::string g_damaged_entry; // its copy is written, but its source read failed in places

int fake_copy(disk_dev_t *, const part_rec_t *, dir_ctx_t *ctx, const file_entry_t *entry)
{
    g_copy_folders.push_back(ctx->output_folder);
    if (g_on_copy)
        g_on_copy(entry);
    auto it = g_contents.find(entry->name);
    if (it == g_contents.end())
        return -1; // an unreadable file
    const char *slash = strrchr(entry->name, '/');
    unfinished_output_t out;
    if (!unfinished_output_open(ctx->output_folder, slash != nullptr ? slash : entry->name, false, &out))
        return -1;
    if (fwrite(it->second.data(), 1, it->second.size(), out.file) != it->second.size()) {
        unfinished_output_discard(&out);
        return DIR_COPY_FAILED;
    }
    if (!unfinished_output_finish(&out, nullptr))
        return DIR_COPY_FAILED;
    return entry->name == g_damaged_entry ? DIR_COPY_DAMAGED : DIR_COPY_OK;
}

// The image volume with one sector that can't be read: a read that reaches it gets what
// lies before it, zeros after.
int32_t (*g_healthy_pread)(disk_dev_t *, void *, uint32_t, uint64_t);
uint64_t g_bad_at;

int32_t bad_sector_pread(disk_dev_t *disk, void *buffer, uint32_t count, uint64_t offset)
{
    if (g_bad_at < offset || g_bad_at >= offset + count)
        return g_healthy_pread(disk, buffer, count, offset);
    const uint32_t good = static_cast<uint32_t>(g_bad_at - offset);
    memset(buffer, 0, count);
    return good == 0 ? -1 : g_healthy_pread(disk, buffer, good, offset);
}

struct ExportTest : apptest::ImageVolumeTest {
    std::string dest; // the folder the user chose
    std::string root; // dest + the export folder
    ScriptClock clock;
    RecordingSink dialog;

    void SetUp() override
    {
        ImageVolumeTest::SetUp();
        SetFileTypeMapForTest(LoadFileTypeMapFile(std::string(RECOVERY_SOURCE_DIR) + "/uires/xml/FileType.xml"));
        dir_ctx.copy_file = fake_copy;
        dir_ctx.output_folder = nullptr;
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        dest = testsupport::scratch_dir("export_" + name);
        root = dest + "/" + ROOT_NAME;
        g_strExportRoot = AnsiToWide(dest) + EXPORT_FOLDER_NAME;
        g_bExportRunning.store(1);
        g_contents.clear();
        g_copy_folders.clear();
        g_on_copy = nullptr;
        g_damaged_entry.clear();
    }
    void TearDown() override
    {
        g_selEntryMap.clear();
        g_selFoundFileMap.clear();
        g_on_copy = nullptr;
        SetFileTypeMapForTest({});
        ImageVolumeTest::TearDown();
    }

    file_entry_t *listed(const char *name, const std::string &content)
    {
        file_entry_t *e = add_entry(&found_entries, name, content.size());
        g_contents[e->name] = content;
        return e;
    }
    std::vector<ExportProgress> records()
    {
        std::vector<ExportProgress> out;
        for (const Message &m : dialog.of(WM_EXPORT_PROGRESS))
            out.push_back(m.record);
        return out;
    }
    std::vector<uint8_t> fixture_file(const std::string &rel)
    {
        return testsupport::read_file(testsupport::fixture_path("src/tree/" + rel));
    }
};

// Listed files land at their volume and folder path with ':' removed; a carved file
// (the deleted picture's bytes, still in the image's free space) lands in its category
// folder byte for byte; the final record counts them all.
TEST_F(ExportTest, FilesLandAtTheirPathsAndTheFinalRecordCountsThem)
{
    const std::vector<uint8_t> gone = fixture_file("Pictures/gone.jpg");
    const int64_t at = apptest::find_bytes(image, gone);
    ASSERT_GT(at, 0);
    listed("/readme.txt", "read me\n");
    listed("/Documents/report.txt", "a report\n");
    listed("/Documents/长文件名文档.txt", "长文件名\n");
    char name[32];
    snprintf(name, sizeof(name), "%07u.jpg", static_cast<unsigned>(at / 512));
    add_found(name, "jpg", static_cast<uint64_t>(at), gone.size());
    collect_and_tick_all();

    ExportThreadProc(&dialog, &clock);

    const std::string carved = std::string("C 深度扫描结果/图像/jpg/") + name;
    EXPECT_EQ((std::vector<std::string>{carved, "C/Documents/report.txt", "C/Documents/长文件名文档.txt", "C/readme.txt"}),
              files_under(root));
    EXPECT_EQ(gone, testsupport::read_file(root + "/" + carved));
    EXPECT_EQ(std::vector<uint8_t>({'a', ' ', 'r', 'e', 'p', 'o', 'r', 't', '\n'}),
              testsupport::read_file(root + "/C/Documents/report.txt"));
    std::vector<ExportProgress> r = records();
    ASSERT_EQ(2u, r.size()); // all within one second: the one before the last naming, and the final
    EXPECT_EQ(4, r[1].processed);
    EXPECT_EQ(0, r[1].failures);
    EXPECT_EQ(8u + 9u + strlen("长文件名\n") + gone.size(), r[1].bytes);
    EXPECT_EQ(nullptr, dir_ctx.output_folder); // nothing points at the worker's strings after
    EXPECT_EQ(nullptr, scan_params.output_folder);
}

// Names with "..", separators, colons, control characters and duplicates: everything
// is exported, inside the root, under names of its own.
TEST_F(ExportTest, HostileNamesStayInsideTheRootWithUniqueNames)
{
    const char *names[] = {
        "/../../escape.txt", "/a/../../../up.txt", "/dup/x.txt", "/dup/x.txt", "/dup/x.txt",
        "/back\\slash/..\\..\\evil.txt", "/colon:dir/c:d.txt", "/./dot.txt", "/ctl\x01dir/f.txt",
        "orphan/../../o.txt", "/dots/..", "/dots/.",
    };
    for (const char *n : names)
        listed(n, std::string("content of ") + n);
    // A user signature may give any extension.
    const carved_file_t *odd = add_found("0000001.bin", "../../up", 0, 512);
    collect_and_tick_all();
    ASSERT_EQ("../../up", std::string(odd->extension));

    ExportThreadProc(&dialog, &clock);

    std::vector<std::string> all = files_under(dest);
    EXPECT_EQ(std::size(names) + 1, all.size());
    for (const std::string &f : all)
        EXPECT_EQ(0u, f.rfind(std::string(ROOT_NAME) + "/", 0)) << f;
    EXPECT_EQ(3, std::count_if(all.begin(), all.end(), [](const std::string &f) { return f.find("/dup/") != std::string::npos; }));
    std::vector<ExportProgress> r = records();
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(0, r.back().failures);
    EXPECT_EQ(static_cast<int>(std::size(names)) + 1, r.back().processed);
}

// A folder (say a deleted one) named like a file exported beside it (a live "Docs"):
// the folder gets a numbered name and all its files land there, at every depth.
TEST_F(ExportTest, AFolderNamedLikeAnExportedFileGetsANumberedName)
{
    listed("/Docs", "the live file");
    listed("/Docs/a.txt", "a");
    listed("/Docs/Old/b.txt", "b");
    listed("/x/Docs", "another file");
    listed("/x/Docs/Deep/c.txt", "c");
    collect_and_tick_all();
    ExportThreadProc(&dialog, &clock);
    EXPECT_EQ((std::vector<std::string>{"C/Docs", "C/Docs (1)/Old/b.txt", "C/Docs (1)/a.txt", "C/x/Docs",
                                        "C/x/Docs (1)/Deep/c.txt"}),
              files_under(root));
    EXPECT_EQ(std::vector<uint8_t>({'b'}), testsupport::read_file(root + "/C/Docs (1)/Old/b.txt"));
    ASSERT_EQ(2u, records().size());
    EXPECT_EQ(5, records()[1].processed);
    EXPECT_EQ(0, records()[1].failures);
}

// A copy that fails, a carved file that lies past the volume's end and a root that
// can't be created are failures; the export goes on with the next file.
TEST_F(ExportTest, FailuresAreCountedAndTheExportGoesOn)
{
    add_entry(&found_entries, "/unreadable.txt", 100); // no content: the copy fails
    listed("/fine.txt", "fine");
    add_found("0000001.jpg", "jpg", image.size() + 512, 1000); // past the volume's end
    add_found("0000002.jpg", "jpg", 512, 100);
    collect_and_tick_all();
    ExportThreadProc(&dialog, &clock);
    ASSERT_EQ(2u, records().size());
    EXPECT_EQ(4, records()[1].processed);
    EXPECT_EQ(2, records()[1].failures);
    EXPECT_EQ((std::vector<std::string>{"C 深度扫描结果/图像/jpg/0000002.jpg", "C/fine.txt"}), files_under(root));

    // The export root is a file: nothing can be written.
    RecordingSink second;
    fs::remove_all(root);
    testsupport::write_file(root, "x", 1);
    ExportThreadProc(&second, &clock);
    ASSERT_EQ(1u, second.of(WM_EXPORT_PROGRESS).size());
    EXPECT_EQ(4, second.of(WM_EXPORT_PROGRESS)[0].record.failures);
}

// A copy whose source could not be read in places is kept and counted apart, not as a
// failure: a listed file whose copy says so, and a carved file over an unreadable sector
// (zeros from there on).
TEST_F(ExportTest, UnreadableSectorsAreKeptAndCountedApart)
{
    g_damaged_entry = listed("/damaged.txt", "what could be read")->name;
    listed("/fine.txt", "fine");
    add_found("0000001.jpg", "jpg", 512, 4096);
    collect_and_tick_all();
    g_healthy_pread = disk->pread;
    g_bad_at = 512 + 1024;
    disk->pread = bad_sector_pread;
    ExportThreadProc(&dialog, &clock);
    disk->pread = g_healthy_pread;
    ASSERT_EQ(2u, records().size());
    EXPECT_EQ(3, records()[1].processed);
    EXPECT_EQ(0, records()[1].failures);
    EXPECT_EQ(2, g_nExportReadErrors.load());
    std::vector<uint8_t> carved(image.begin() + 512, image.begin() + 512 + 1024);
    carved.resize(4096, 0);
    EXPECT_EQ(carved, testsupport::read_file(root + "/C 深度扫描结果/图像/jpg/0000001.jpg"));
    EXPECT_EQ((std::vector<std::string>{"C 深度扫描结果/图像/jpg/0000001.jpg", "C/damaged.txt", "C/fine.txt"}),
              files_under(root));
}

// A carved file that runs past the partition is cut at its end.
TEST_F(ExportTest, CarvedLengthIsClampedToThePartition)
{
    part.part_size = 64 * 1024;
    add_found("0000100.jpg", "jpg", 60 * 1024, 8192, 6000);
    collect_and_tick_all();
    ExportThreadProc(&dialog, &clock);
    EXPECT_EQ(4096u, fs::file_size(root + "/C 深度扫描结果/图像/jpg/0000100.jpg"));
    EXPECT_EQ(8192u, records()[0].bytes); // the carved size, not the expected one
}

// Records go out at most once a second, then once at the end.
TEST_F(ExportTest, ProgressAtMostOnceASecondAndAtTheEnd)
{
    for (int i = 0; i < 5; i++)
        listed(("/f" + std::to_string(i) + ".txt").c_str(), "x");
    g_on_copy = [&](const file_entry_t *) { clock.ms += 600; };
    collect_and_tick_all();
    ExportThreadProc(&dialog, &clock);
    std::vector<int32_t> processed;
    for (const ExportProgress &p : records())
        processed.push_back(p.processed);
    // Times after each copy: 0.6, 1.2, 1.8, 2.4, 3.0 seconds.
    EXPECT_EQ((std::vector<int32_t>{2, 4, 5, 5}), processed);
}

// Only the last record is marked the end, and it comes once every file lies under its
// real name; the records before it, the one that counts every file included, come
// while the last files still wait under their temporary names.
TEST_F(ExportTest, OnlyTheLastRecordIsTheEndAndItFindsEveryFileNamed)
{
    for (int i = 0; i < 3; i++)
        listed(("/f" + std::to_string(i) + ".txt").c_str(), "x");
    g_on_copy = [&](const file_entry_t *) { clock.ms += 1000; };
    std::vector<std::pair<bool, std::vector<std::string>>> seen; // last, what lay there
    dialog.on_message = [&](const Message &m) { seen.emplace_back(m.last, files_under(root)); };
    collect_and_tick_all();
    ExportThreadProc(&dialog, &clock);
    ASSERT_EQ(4u, seen.size());
    for (size_t i = 0; i + 1 < seen.size(); i++)
        EXPECT_FALSE(seen[i].first) << i;
    EXPECT_EQ(3, records()[2].processed);
    const std::vector<std::string> &all_counted = seen[2].second;
    EXPECT_EQ(all_counted.end(), std::find(all_counted.begin(), all_counted.end(), "C/f2.txt"));
    EXPECT_TRUE(seen[3].first);
    EXPECT_EQ((std::vector<std::string>{"C/f0.txt", "C/f1.txt", "C/f2.txt"}), seen[3].second);
}

// A stop: the file in progress is finished, the rest is skipped, no further record is
// sent, and the carving pass runs again.
TEST_F(ExportTest, StopSkipsTheRestAndSendsNoFinalRecord)
{
    for (int i = 0; i < 5; i++)
        listed(("/f" + std::to_string(i) + ".txt").c_str(), "x");
    add_found("0000002.jpg", "jpg", 512, 100);
    int copies = 0;
    g_on_copy = [&](const file_entry_t *) {
        if (++copies == 2)
            g_bExportRunning.store(0);
    };
    collect_and_tick_all();
    ExportThreadProc(&dialog, &clock);
    EXPECT_EQ(2, copies);
    EXPECT_EQ(2u, files_under(root).size());
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(RUN_CONTROL_RUN, run_control_get(&scan_params));
}

// The carving pass is paused while the export reads; afterwards the run control is
// what it was: a user's pause stays, a stop stays.
TEST_F(ExportTest, RunControlIsPutBackAsItWas)
{
    listed("/a.txt", "a");
    collect_and_tick_all();
    int32_t during = 99;
    g_on_copy = [&](const file_entry_t *) { during = run_control_get(&scan_params); };
    for (int32_t before : {RUN_CONTROL_RUN, RUN_CONTROL_PAUSE, RUN_CONTROL_STOP}) {
        scan_params.run_control.store(before);
        ExportThreadProc(&dialog, &clock);
        EXPECT_EQ(before == RUN_CONTROL_STOP ? RUN_CONTROL_STOP : RUN_CONTROL_PAUSE, during) << before;
        EXPECT_EQ(before, run_control_get(&scan_params)) << before;
    }
}

// On NTFS each listed entry is copied through the entry copy (its own stream); while
// that copy is not plugged in, the file counts as failed.
TEST_F(ExportTest, NtfsEntriesGoThroughTheEntryCopy)
{
    part.upart_type = UP_NTFS;
    listed("/Docs/a.txt", "a");
    listed("/Docs/a.txt:stream", "s");
    collect_and_tick_all();
    static std::vector<std::pair<std::string, std::string>> calls;
    calls.clear();
    ntfs_entry_ops.to_file = [](dir_ctx_t *ctx, const file_entry_t *entry) {
        calls.emplace_back(ctx->output_folder, entry->name);
        return 0;
    };
    ExportThreadProc(&dialog, &clock);
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(root.substr(0, root.rfind('/')) + "\\" + ROOT_NAME + "/C/Docs", calls[0].first);
    EXPECT_EQ("/Docs/a.txt", calls[0].second);
    EXPECT_EQ("/Docs/a.txt:stream", calls[1].second);
    EXPECT_TRUE(g_copy_folders.empty()); // the FAT copy is not used

    ntfs_entry_ops.to_file = nullptr;
    RecordingSink second;
    ExportThreadProc(&second, &clock);
    EXPECT_EQ(2, second.of(WM_EXPORT_PROGRESS)[0].record.failures);
}

// The worker on its own thread, reporting to a dialog on another: a natural end
// delivers the final record; a stop joins the worker and no final record follows.
TEST_F(ExportTest, WorkerThreadEndsOrStops)
{
    for (int i = 0; i < 50; i++)
        listed(("/f" + std::to_string(i) + ".txt").c_str(), "x");
    collect_and_tick_all();
    apptest::QueueSink sink;
    apptest::FastClock fast;
    {
        CExportWorker worker;
        worker.Start(&sink, &fast);
        worker.Wait(sink.Waiter());
        EXPECT_TRUE(worker.Finished());
    }
    ASSERT_FALSE(sink.messages.empty());
    EXPECT_EQ(50, sink.messages.back().record.processed);

    apptest::QueueSink stopped;
    g_on_copy = [](const file_entry_t *) { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
    CExportWorker worker;
    worker.Start(&stopped, &fast);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    worker.StopAndWait(stopped.Waiter());
    EXPECT_TRUE(worker.Finished());
    for (const Message &m : stopped.messages)
        EXPECT_LT(m.record.processed, 50);
    EXPECT_EQ(RUN_CONTROL_RUN, run_control_get(&scan_params));
}

} // namespace

namespace {

// Files are named a batch at a time, and the final record comes only once every file
// has its real name: none is left under a temporary name when the end is told.
TEST_F(ExportTest, TheEndIsToldOnlyOnceEveryFileHasItsName)
{
    const int files = 600; // more than a batch
    for (int i = 0; i < files; i++) {
        char name[32];
        snprintf(name, sizeof(name), "/many/f%03d.txt", i);
        listed(name, std::string("content ") + name);
    }
    collect_and_tick_all();
    std::vector<std::string> at_the_end;
    dialog.on_message = [&](const Message &m) {
        if (m.msg == WM_EXPORT_PROGRESS)
            at_the_end = files_under(root);
    };
    ExportThreadProc(&dialog, &clock);
    ASSERT_EQ(size_t(files), at_the_end.size());
    for (int i = 0; i < files; i++) {
        char name[32];
        snprintf(name, sizeof(name), "C/many/f%03d.txt", i);
        EXPECT_EQ(name, at_the_end[size_t(i)]);
    }
    EXPECT_EQ(0, records().back().failures);
}

// A file copied whole whose real name is then refused (its temporary file went before
// the batch named it) is counted as failed, with its reason; the others are named.
TEST_F(ExportTest, AFileRefusedItsNameAtTheNamingIsCountedAsFailed)
{
    listed("/a.txt", "a");
    listed("/b.txt", "b");
    listed("/c.txt", "c");
    collect_and_tick_all();
    g_on_copy = [&](const file_entry_t *e) {
        if (strcmp(e->name, "/c.txt") == 0)
            fs::remove(root + "/C/" + unfinished_name("a.txt"));
    };
    ExportThreadProc(&dialog, &clock);
    ASSERT_EQ(2u, records().size());
    EXPECT_EQ(3, records()[1].processed);
    EXPECT_EQ(1, records()[1].failures);
    EXPECT_EQ(ENOENT, g_nExportError.load());
    EXPECT_EQ((std::vector<std::string>{"C/b.txt", "C/c.txt"}), files_under(root));
}

} // namespace
