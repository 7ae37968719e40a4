#pragma once
// A destination whose syncs wait for the test, as a slow stick's flush does, for as
// long as the test likes: a folder served by a FUSE file system of the tests' own
// (support/held_sync_fs/) and mounted at `path`; what lies in `folder` is what is on
// the disk meanwhile. Each sync that reaches it (an fsync of a file or of a folder)
// waits until the test lets one go on; once everything is let go, the mount is gone or
// the test process ends, every sync goes on at once. Needs root, /dev/fuse and the
// program (built where libfuse3 is); where one is missing, `skipped` says which.
#include <string>
#include <sys/types.h>

namespace testsupport {

class held_sync_mount {
public:
    // dir: an empty scratch folder (the served folder and the mount point go there).
    explicit held_sync_mount(const std::string &dir);
    ~held_sync_mount();
    held_sync_mount(const held_sync_mount &) = delete;
    held_sync_mount &operator=(const held_sync_mount &) = delete;

    std::string skipped; // why it could not be set up; "" when it was
    std::string path;    // where to write: the mount
    std::string folder;  // what is on the disk: the served folder

    // The syncs that have come to wait so far (those let go included); never waits.
    int waited();
    // Lets one sync go on: one that waits, or else the next that comes.
    void let_one_go();
    // Lets every sync go on, those to come included.
    void let_all_go();

private:
    void start();
    pid_t m_pid = -1;
    int m_control = -1; // our end of the program's control socket
    int m_waited = 0;
};

} // namespace testsupport
