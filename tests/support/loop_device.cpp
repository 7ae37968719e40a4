/*
 * Attaches a file to a free loop device. It asks /dev/loop-control for a free number, then
 * configures that device with LOOP_CONFIGURE, and tries again when another process took the device
 * first.
 */
#include "support/loop_device.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace testsupport {

int loop_device_attach(const std::string &file, bool read_only, std::string *device)
{
    const int ctl = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    const int backing = open(file.c_str(), (read_only ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    // Stays -1 unless a configure succeeds; on success the caller owns the descriptor returned.
    int attached = -1;
    // Another process may take the free device first: then the next one is tried.
    for (int attempt = 0; ctl >= 0 && backing >= 0 && attempt < 16; attempt++) {
        const int n = ioctl(ctl, LOOP_CTL_GET_FREE);
        if (n < 0)
            break;
        const std::string path = "/dev/loop" + std::to_string(n);
        const int fd = open(path.c_str(), (read_only ? O_RDONLY : O_RDWR) | O_CLOEXEC);
        if (fd < 0)
            break;
        loop_config config = {};
        config.fd = static_cast<uint32_t>(backing);
        // With autoclear the kernel detaches the device once its last descriptor closes, so no
        // explicit detach is needed.
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR | (read_only ? LO_FLAGS_READ_ONLY : 0);
        if (ioctl(fd, LOOP_CONFIGURE, &config) == 0) {
            attached = fd;
            *device = path;
            break;
        }
        const int err = errno;
        close(fd);
        // Only EBUSY means the device was taken in the meantime; any other error ends the
        // attempts, and there are 16 attempts at most.
        if (err != EBUSY)
            break;
    }
    // The backing file's descriptor can be closed here, because the configured device holds the
    // file itself.
    if (backing >= 0)
        close(backing);
    if (ctl >= 0)
        close(ctl);
    return attached;
}

} // namespace testsupport
