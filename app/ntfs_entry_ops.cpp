#include "app/ntfs_entry_ops.h"

// The NTFS layer's entry copies (ntfs_undelete_entry_to_file, ntfs_undelete_entry_to_buffer)
// go here once that layer is in the build.
ntfs_entry_ops_t g_ntfsEntryOps = {nullptr, nullptr};
