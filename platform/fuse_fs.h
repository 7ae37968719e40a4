#pragma once
// Whether a file system is a FUSE one, whose own program answers every request: the
// volume read and the export's syncs treat it apart.
#include <cstdint>
#include <sys/vfs.h>

// statfs's f_type of a FUSE file system.
#define FUSE_SUPER_MAGIC_NUMBER 0x65735546u

inline bool statfs_is_fuse(const struct statfs &st)
{
    return static_cast<uint32_t>(st.f_type) == FUSE_SUPER_MAGIC_NUMBER;
}
