/*
 * Starts the bad-sector FUSE program over a disk image and waits on a pipe until the program
 * reports it is mounted. It then exposes the served file as volume, either directly or through a
 * loop device; any step that cannot be done leaves a reason in skipped instead. The program logs
 * each read it answers to a log file, which reads() parses and the per-sector queries count. The
 * destructor undoes the set-up in reverse order: the loop descriptor first, then the program.
 */
#include "support/failing_disk_mount.h"

#include "support/loop_device.h"
#include "support/tied_program.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

namespace {

#ifdef BAD_SECTOR_FS
const char *const PROGRAM = BAD_SECTOR_FS;
#else
const char *const PROGRAM = ""; // libfuse3 was missing at build time
#endif

// "1,5-12,40": the sectors, runs as ranges.
std::string sector_list(const std::set<uint64_t> &bad)
{
    // Walks the sorted set once, extending each run of consecutive sectors as far as it goes. A
    // run is written as first-last and a lone sector as just its number, and an empty set gives an
    // empty list.
    std::string out;
    for (auto it = bad.begin(); it != bad.end();) {
        const uint64_t first = *it;
        uint64_t last = first;
        while (++it != bad.end() && *it == last + 1)
            last = *it;
        if (!out.empty())
            out += ',';
        out += std::to_string(first);
        if (last != first)
            out += '-' + std::to_string(last);
    }
    return out;
}

} // namespace

failing_disk_mount::failing_disk_mount(const std::string &dir, const std::string &image, const std::set<uint64_t> &bad,
                                       road_t road, uint32_t delay_us)
    : m_mount(dir + "/mnt"), m_log(dir + "/reads.log")
{
    // The checks stop at the first missing need, and only the loop road needs /dev/loop-control.
    if (*PROGRAM == '\0')
        skipped = "the failing file system (tests/support/bad_sector_fs) was not built: libfuse3-dev is missing";
    else if (geteuid() != 0)
        skipped = "needs root to mount a FUSE file system and set up a loop device";
    else if (access("/dev/fuse", R_OK | W_OK) != 0)
        skipped = "no /dev/fuse here";
    else if (road == LOOP_DEVICE && access("/dev/loop-control", R_OK | W_OK) != 0)
        skipped = "no loop devices here (/dev/loop-control)";
    else
        start(image, bad, road, delay_us);
}

void failing_disk_mount::start(const std::string &image, const std::set<uint64_t> &bad, road_t road,
                               uint32_t delay_us)
{
    // An existing mount point is kept, and mkdir's result is not checked.
    mkdir(m_mount.c_str(), 0755);
    int ready[2];
    // The program gets the write end's number as an argument, and the read end then waits for its
    // ready byte.
    if (pipe2(ready, O_CLOEXEC) != 0) {
        skipped = "no pipe";
        return;
    }
    std::vector<std::string> args = {PROGRAM};
    if (road == PAGE_CACHED_FILE)
        args.push_back("-p");
    if (delay_us != 0) {
        args.push_back("-d");
        args.push_back(std::to_string(delay_us));
    }
    // A long list goes in a file: one argument holds at most 128 KiB.
    std::string list = sector_list(bad);
    if (list.size() > 16384) {
        const std::string path = m_log + ".sectors";
        FILE *f = fopen(path.c_str(), "w");
        if (f == nullptr || fwrite(list.data(), 1, list.size(), f) != list.size()) {
            if (f != nullptr)
                fclose(f);
            skipped = "could not write the list of failing sectors";
            return;
        }
        fclose(f);
        // The list argument then names the file, prefixed with @, instead of holding the sectors.
        list = "@" + path;
    }
    // The positional arguments follow the options in this order: image, sector list, ready
    // descriptor, read log, mount point.
    for (const std::string &a : {image, list, std::to_string(ready[1]), m_log, m_mount})
        args.push_back(a);
    const pid_t pid = start_tied_program(args, ready[1], false);
    // The parent's write end is closed so that, if the program exits without writing, the read end
    // sees end of file instead of waiting forever.
    close(ready[1]);
    if (pid < 0) {
        close(ready[0]);
        skipped = "could not start the failing file system";
        return;
    }
    // m_pid is recorded before the wait, so the destructor still ends the program when mounting
    // fails.
    m_pid = pid;
    const int ready_byte = wait_for_ready_byte(ready[0]);
    close(ready[0]);
    if (ready_byte < 0) {
        skipped = "the failing file system could not be mounted (its messages are above)";
        return;
    }
    const std::string file = m_mount + "/disk.img";
    // The served image is disk.img at the mount's root, and only the loop road puts a device over
    // it.
    if (road == LOOP_DEVICE)
        attach_loop_device(file);
    else
        volume = file;
}

void failing_disk_mount::attach_loop_device(const std::string &file)
{
    m_loop_fd = loop_device_attach(file, true, &volume);
    if (m_loop_fd < 0)
        skipped = "no loop device could be set up over the failing file";
}

failing_disk_mount::~failing_disk_mount()
{
    if (m_loop_fd >= 0)
        close(m_loop_fd); // the last descriptor: the loop device detaches itself
    if (m_pid > 0)
        end_fuse_program(m_pid, m_mount);
}

std::vector<failing_disk_mount::read_t> failing_disk_mount::reads() const
{
    std::vector<read_t> out;
    FILE *f = fopen(m_log.c_str(), "r");
    if (f == nullptr)
        return out;
    unsigned long long offset;
    unsigned count;
    char result[8];
    // Each log line holds an offset, a byte count and a result word of up to 7 characters. A word
    // starting with 'e' marks a failed read, and parsing stops at the first line that does not
    // match this form.
    while (fscanf(f, "%llu %u %7s", &offset, &count, result) == 3)
        out.push_back({offset, count, result[0] == 'e'});
    fclose(f);
    return out;
}

std::map<uint64_t, uint32_t> failing_disk_mount::reads_of(const std::set<uint64_t> &sectors) const
{
    std::map<uint64_t, uint32_t> out;
    for (uint64_t s : sectors)
        out[s] = 0;
    for (const read_t &r : reads())
        for (auto it = sectors.lower_bound(r.offset / 512); it != sectors.end() && *it * 512 < r.offset + r.count; ++it)
            out[*it]++;
    return out;
}

size_t failing_disk_mount::sector_reads_after_a_failure(const std::vector<read_t> &reads)
{
    bool failed = false;
    size_t n = 0;
    for (const read_t &r : reads) {
        // Only a failed read longer than one sector turns the count on. After it, each 512-byte
        // read counts, failed or not, while later larger reads are not counted.
        if (r.failed && r.count > 512)
            failed = true;
        else if (failed && r.count == 512)
            n++;
    }
    return n;
}

uint32_t failing_disk_mount::most_reads_of(const std::set<uint64_t> &sectors) const
{
    uint32_t most = 0;
    // The result is 0 when sectors is empty.
    for (const auto &[sector, n] : reads_of(sectors))
        most = std::max(most, n);
    return most;
}

} // namespace testsupport
