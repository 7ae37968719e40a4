// Exports to exFAT through exfat-fuse, on a volume made by mkfs.exfat over a loop device:
// a USB stick as Linux writes it, a destination that takes neither a rename that
// refuses to replace nor a hard link. A kill at any point of an export leaves every
// real name whole, and names that FAT, exFAT and NTFS refuse are exported under a safe
// form. The exFAT cases skip without root, loop devices, FUSE or the exFAT tools.
#include "app_test_util.h"

#include "app/ansi_text.h"
#include "app/export_worker.h"
#include "file_recovery/fs/unfinished_batch.h"
#include "file_recovery/fs/unfinished_output.h"
#include "support/fixtures.h"
#include "support/listing_manifest.h"
#include "support/mem_disk.h"
#include "support/mounted_volume.h"
#include "support/scan_state.h"
#include "support/test_disks.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using testsupport::mounted_volume;

const char *const ROOT_NAME = "Marvik数据恢复的文件";

// ---- Names a destination refuses ----------------------------------------------------

struct destination_t {
    const char *what;
    bool exfat; // else a folder of the scratch space
};

void PrintTo(const destination_t &d, std::ostream *os)
{
    *os << d.what;
}

class RefusedNames : public apptest::RoadTest, public ::testing::WithParamInterface<destination_t> {};

// An NTFS volume whose names hold ? * " < > | (POSIX names, written by ntfs-3g), listed
// whole and exported: every file lands byte for byte, each such character made '_'; two
// names whose safe forms meet both stay, one numbered; a name that was safe stays.
TEST_P(RefusedNames, AreExportedUnderASafeNameByteForByte)
{
    const destination_t d = GetParam();
    const std::string scratch = testsupport::scratch_dir(std::string("refused_names_") + d.what);
    std::unique_ptr<mounted_volume> volume;
    std::string dest = scratch + "/dest";
    if (d.exfat) {
        volume = std::make_unique<mounted_volume>(scratch, mounted_volume::EXFAT_FUSE, 32u << 20);
        if (!volume->skipped.empty())
            GTEST_SKIP() << volume->skipped;
        dest = volume->path;
    }
    std::map<std::string, std::string> digest; // original path -> SHA-256
    for (const testsupport::manifest_line_t &m : testsupport::read_listing_manifest("refused-names-ntfs"))
        digest[m.path.substr(m.path[0] == '/' ? 1 : 0)] = m.sha256;
    ASSERT_EQ(6u, digest.size());

    apptest::RoadRun run;
    ASSERT_NO_FATAL_FAILURE(apptest::run_road("N=" + testsupport::fixture_image_file("refused-names-ntfs"), 'N', 3,
                                              dest, &run));
    apptest::expect_all_exported(run, dest);
    const std::string root = dest + "/" + ROOT_NAME + "/N/";
    const struct {
        const char *original, *exported;
    } names[] = {
        {"a?b*.txt", "a_b_.txt"},
        {"q\"<>|.txt", "q____.txt"},
        {"why?/inside*.bin", "why_/inside_.bin"},
        {"plain.txt", "plain.txt"},
    };
    for (const auto &n : names)
        EXPECT_EQ(digest[n.original], testsupport::sha256_file(root + n.exported)) << n.original;
    const std::set<std::string> met = {testsupport::sha256_file(root + "c_.txt"),
                                       testsupport::sha256_file(root + "c_ (1).txt")};
    EXPECT_EQ((std::set<std::string>{digest["c?.txt"], digest["c_.txt"]}), met);
}

INSTANTIATE_TEST_SUITE_P(Destinations, RefusedNames,
                         ::testing::Values(destination_t{"exfat_fuse", true}, destination_t{"scratch_folder", false}),
                         [](const ::testing::TestParamInfo<destination_t> &i) { return std::string(i.param.what); });

// ---- Kills at random points of an export --------------------------------------------

// The descriptors the export server reads its orders on and answers on.
const int SERVER_IN = 200, SERVER_OUT = 201;

// Run in a child process by the test below: the FAT16 volume is listed whole once and
// everything ticked; then for each destination folder read (a line), an
// exporter of it is forked (this process has one thread: it forks safely) and its pid
// told; on "reap" the exporter is waited for and its wait status told. It ends at the
// end of its input. Until reaped, an exporter's pid stays its own, killed or not.
[[noreturn]] void serve_exports()
{
    disk_dev_t *disk = testsupport::file_disk_new(testsupport::fixture_image_file("kill-export-fat16"));
    if (disk == nullptr)
        _exit(2);
    free(disk->device);
    disk->device = strdup("\\\\.\\G:");
    part_rec_t part{};
    if (testsupport::list_whole_and_tick(disk, &part, 10) == 0) // FAT16
        _exit(3);
    FILE *in = fdopen(SERVER_IN, "r");
    FILE *out = fdopen(SERVER_OUT, "w");
    char line[4096];
    while (in != nullptr && out != nullptr && fgets(line, sizeof(line), in) != nullptr) {
        const std::string dest(line, strcspn(line, "\n"));
        const pid_t pid = fork();
        if (pid == 0) {
            g_strExportRoot = AnsiToWide(dest) + EXPORT_FOLDER_NAME;
            g_bExportRunning.store(1);
            apptest::RecordingSink dialog;
            apptest::ScriptClock clock;
            ExportThreadProc(&dialog, &clock);
            _exit(0);
        }
        fprintf(out, "%d\n", static_cast<int>(pid));
        fflush(out);
        if (fgets(line, sizeof(line), in) == nullptr)
            break;
        int status = 0;
        waitpid(pid, &status, 0);
        fprintf(out, "%d\n", status);
        fflush(out);
    }
    _exit(0);
}

// The export server, started as a child process of its own (the test process may have
// threads; it never forks them).
class export_server {
public:
    export_server()
    {
        int to_server[2], from_server[2];
        if (pipe2(to_server, O_CLOEXEC) != 0 || pipe2(from_server, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> env;
        for (char **e = environ; *e != nullptr; e++)
            env.emplace_back(*e);
        env.push_back("RECOVERY_EXPORT_SERVER=1");
        std::vector<char *> envp;
        for (std::string &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string exe = "/proc/self/exe";
        std::string filter = "--gtest_filter=ExfatDestinationKill.*";
        char *argv[] = {exe.data(), filter.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, to_server[0], SERVER_IN);
        posix_spawn_file_actions_adddup2(&actions, from_server[1], SERVER_OUT);
        if (posix_spawn(&m_pid, exe.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(to_server[0]);
        close(from_server[1]);
        m_to = fdopen(to_server[1], "w");
        m_from = fdopen(from_server[0], "r");
    }
    ~export_server()
    {
        if (m_to != nullptr)
            fclose(m_to); // the end of its input
        if (m_from != nullptr)
            fclose(m_from);
        if (m_pid > 0)
            waitpid(m_pid, nullptr, 0);
    }
    export_server(const export_server &) = delete;
    export_server &operator=(const export_server &) = delete;

    // Exports into dest; the exporter is killed (SIGKILL) after kill_after unless it
    // has ended, or never when kill_after is negative. Its wait status, or -1 when the
    // server did not answer; *took: from its start to its reaping.
    int export_to(const std::string &dest, std::chrono::microseconds kill_after, std::chrono::microseconds *took)
    {
        if (m_pid <= 0 || m_to == nullptr || m_from == nullptr)
            return -1;
        fprintf(m_to, "%s\n", dest.c_str());
        fflush(m_to);
        int pid = 0;
        if (fscanf(m_from, "%d", &pid) != 1 || pid <= 0)
            return -1;
        const auto started = std::chrono::steady_clock::now();
        if (kill_after.count() >= 0) {
            std::this_thread::sleep_for(kill_after);
            // Unreaped, the pid is still the exporter's, ended or not.
            kill(pid, SIGKILL);
        }
        fputs("reap\n", m_to);
        fflush(m_to);
        int status = -1;
        if (fscanf(m_from, "%d", &status) != 1)
            return -1;
        *took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
        return status;
    }

private:
    pid_t m_pid = -1;
    FILE *m_to = nullptr;
    FILE *m_from = nullptr;
};

// What an export into dest left: every file under a real name is its source's bytes
// (none empty unless its source is); the others carry the temporary name, and they are
// at most one batch. The number of those.
size_t expect_whole_or_unfinished(const std::string &dest, const std::map<std::string, testsupport::manifest_line_t> &sources,
                                  const std::string &when)
{
    const std::string root = dest + "/" + ROOT_NAME;
    size_t unfinished = 0;
    for (const std::string &rel : apptest::files_under(root)) {
        if (fs::path(rel).filename().string().rfind(UNFINISHED_PREFIX, 0) == 0) {
            unfinished++;
            continue;
        }
        const auto it = sources.find(rel);
        if (it == sources.end()) {
            ADD_FAILURE() << when << ": " << rel << " is no source's name";
            continue;
        }
        EXPECT_EQ(it->second.size, fs::file_size(root + "/" + rel)) << when << ": " << rel;
        // Read in one request, no larger than the file: this runs for every file of 100
        // exports.
        const std::vector<uint8_t> bytes = testsupport::read_file(root + "/" + rel);
        EXPECT_EQ(it->second.sha256, testsupport::sha256_bytes(bytes.data(), bytes.size())) << when << ": " << rel;
    }
    EXPECT_LE(unfinished, size_t(UNFINISHED_BATCH_FILES)) << when;
    return unfinished;
}

// An export to exFAT of a FAT16 volume of 60 small files and one larger than a batch
// holds (make/66-kill-export.sh), killed 100 times at random points: while it copies a
// small file or the large one, while a batch is synced or named, between files.
// Whatever the point, every real name holds its whole file and what is not whole
// carries the temporary name. Uninterrupted, it exports every file.
TEST(ExfatDestinationKill, AKillAtAnyPointLeavesEveryRealNameWhole)
{
    if (std::getenv("RECOVERY_EXPORT_SERVER") != nullptr)
        serve_exports();
    const std::string scratch = testsupport::scratch_dir("exfat_kills");
    mounted_volume volume(scratch, mounted_volume::EXFAT_FUSE, 64u << 20);
    if (!volume.skipped.empty())
        GTEST_SKIP() << volume.skipped;
    std::map<std::string, testsupport::manifest_line_t> sources; // "G/<path>" -> its line
    for (const testsupport::manifest_line_t &m : testsupport::read_listing_manifest("kill-export-fat16"))
        sources["G" + std::string(m.path[0] == '/' ? "" : "/") + m.path] = m;

    export_server server;
    // The kills fall within the shortest of three uninterrupted exports (the first one
    // reads the source and starts the destination cold).
    std::chrono::microseconds shortest = std::chrono::microseconds::max(), took{};
    for (int k = 0; k < 3; k++) {
        const std::string whole = volume.path + "/whole";
        ASSERT_EQ(0, server.export_to(whole, std::chrono::microseconds(-1), &took));
        EXPECT_EQ(0u, expect_whole_or_unfinished(whole, sources, "uninterrupted"));
        EXPECT_EQ(sources.size(), apptest::files_under(whole + "/" + ROOT_NAME).size());
        fs::remove_all(whole);
        shortest = std::min(shortest, took);
    }

    std::mt19937 random(65);
    std::uniform_int_distribution<int64_t> point(0, shortest.count());
    int runs = 0, killed = 0;
    for (int k = 0; k < 100 && !HasFailure(); k++) {
        const std::string dest = volume.path + "/killed" + std::to_string(k);
        const std::chrono::microseconds at(point(random));
        const int status = server.export_to(dest, at, &took);
        ASSERT_NE(-1, status);
        runs++;
        killed += WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        expect_whole_or_unfinished(dest, sources, "killed after " + std::to_string(at.count()) + " us");
        fs::remove_all(dest);
    }
    // Most kills came while the export ran (the others, after its end, checked it too).
    EXPECT_GT(2 * killed, runs);
}

} // namespace
