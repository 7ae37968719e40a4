#pragma once
// Kernel objects behind HANDLE values (platform internal). A HANDLE is a small number
// (a multiple of 4, as on Windows) naming a slot, so a stale or made-up handle is
// refused with ERROR_INVALID_HANDLE instead of being followed.
#include "platform/inproc_device.h"
#include "platform/volume_read.h"
#include "platform/win32.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

struct handle_obj_t {
    enum kind_t {
        KIND_FILE,   // a regular file (an image behind a letter, or any other file)
        KIND_BLOCK,  // an opened block device
        KIND_QUERY,  // a physical disk opened without access rights: queries only
        KIND_INPROC, // a device served in-process
    };
    kind_t kind = KIND_FILE;
    int fd = -1;
    bool can_read = false;
    bool can_write = false;
    std::string sys_dir; // sysfs folder of the block device, "" when none
    std::shared_ptr<inproc_device> inproc;
    uint64_t pos = 0; // position of an in-process device or a volume (see `volume`)
    // A volume's target (a block device or an image file): read and written at `pos`,
    // through the page cache until a read fails, then unbuffered through direct_fd,
    // opened once when first needed.
    bool volume = false;
    volume_direct_t direct;
    std::once_flag direct_open;
    int direct_fd = -1;

    handle_obj_t() = default;
    handle_obj_t(const handle_obj_t &) = delete;
    handle_obj_t &operator=(const handle_obj_t &) = delete;
    ~handle_obj_t();
};

HANDLE handle_insert(std::shared_ptr<handle_obj_t> obj);
// The object, or null after SetLastError(ERROR_INVALID_HANDLE).
std::shared_ptr<handle_obj_t> handle_lookup(HANDLE h);
bool handle_erase(HANDLE h);

// The Windows error code closest to an errno value.
DWORD win32_error_from_errno(int err);
