/*
 * Starts the tests' held-sync FUSE program over a scratch folder and drives it through one end of
 * a socket pair. The program writes 'r' once mounted and 'h' for each sync it holds, and each byte
 * written back lets one held sync go on. The constructor does the whole setup or records in
 * skipped why it could not, and the destructor closes the socket before ending the program.
 */
#include "support/held_sync_mount.h"

#include "support/tied_program.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

namespace {

#ifdef HELD_SYNC_FS
const char *const PROGRAM = HELD_SYNC_FS;
#else
const char *const PROGRAM = ""; // libfuse3 was missing at build time
#endif

} // namespace

held_sync_mount::held_sync_mount(const std::string &dir) : path(dir + "/mnt"), folder(dir + "/disk")
{
    skipped = own_fuse_unavailable(PROGRAM, "held_sync_fs");
    if (skipped.empty())
        start();
}

void held_sync_mount::start()
{
    mkdir(path.c_str(), 0755);
    mkdir(folder.c_str(), 0755);
    int control[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, control) != 0) {
        skipped = "no socket pair";
        return;
    }
    const pid_t pid = start_tied_program({PROGRAM, folder, std::to_string(control[1]), path}, control[1], false);
    // Our copy of the program's end is closed, so that if the program dies its end is fully closed
    // and reads on m_control see end of file.
    close(control[1]);
    m_control = control[0];
    if (pid < 0) {
        skipped = "could not start the held-sync file system";
        return;
    }
    m_pid = pid;
    if (wait_for_ready_byte(m_control) != 'r')
        skipped = "the held-sync file system could not be mounted (its messages are above)";
}

held_sync_mount::~held_sync_mount()
{
    // Our end closed first: a sync that still waits goes on, and nothing waits again.
    if (m_control >= 0)
        close(m_control);
    if (m_pid > 0)
        end_fuse_program(m_pid, path);
}

int held_sync_mount::waited()
{
    char buf[64];
    ssize_t r;
    // MSG_DONTWAIT takes only the bytes already there and never blocks; m_waited keeps the count
    // across calls.
    while ((r = recv(m_control, buf, sizeof(buf), MSG_DONTWAIT)) > 0)
        for (ssize_t i = 0; i < r; i++)
            m_waited += buf[i] == 'h';
    return m_waited;
}

void held_sync_mount::let_one_go()
{
    (void)!write(m_control, "g", 1);
}

void held_sync_mount::let_all_go()
{
    // Closing our writing side makes each read in the program return 0, so the sync held now, and
    // every later one, goes on without waiting.
    shutdown(m_control, SHUT_WR);
}

} // namespace testsupport
