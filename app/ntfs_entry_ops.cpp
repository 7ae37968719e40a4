/*
 * Fills the NTFS table with the undelete routines for both copies.
 */
#include "app/ntfs_entry_ops.h"

#include "file_recovery/fs/ntfs.h"

ntfs_entry_ops_t g_ntfsEntryOps = {ntfs_undelete_entry_to_file, ntfs_undelete_entry_to_buffer};
