#pragma once
// A loop device over a file, for tests that read or write a volume through the kernel.
#include <string>

namespace testsupport {

// Attaches file to a free loop device (read-only when asked) that detaches itself once
// its last descriptor is closed: close the one returned when the mount or the program
// that uses the device holds its own. -1 when none could be set up; *device gets the
// device's path.
int loop_device_attach(const std::string &file, bool read_only, std::string *device);

} // namespace testsupport
