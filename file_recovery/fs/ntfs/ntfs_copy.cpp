// The folder context's copy of a live NTFS file: ctx->path names the file (with
// ":stream" for a named stream) and entry->inode its record.
#include "file_recovery/fs/ntfs/ntfs_internal.h"

#include "file_recovery/disk/log.h"
#include "file_recovery/disk/run_control.h"
#include "file_recovery/fs/unfinished_output.h"

#define COPY_BLOCK 4096

int ntfs_copy(disk_dev_t *, const part_rec_t *, dir_ctx_t *ctx, const file_entry_t *entry)
{
    ntfs_ctx_priv_t *cp = static_cast<ntfs_ctx_priv_t *>(ctx->private_data);
    if (cp == nullptr || cp->volume == nullptr)
        return -1;
    ntfs_volume *vol = cp->volume;
    ntfs_inode *ni = ntfs_inode_open(vol, entry->inode);
    if (ni == nullptr) {
        log_message(LOG_LEVEL_ERROR, "ntfs_copy: ntfs_inode_open failed for %s\n", ctx->path);
        return -1;
    }

    // The stream name follows the last ':' of the path's last component.
    std::vector<ntfschar> stream;
    const char *slash = strrchr(ctx->path, '/');
    const char *colon = strrchr(slash != nullptr ? slash : ctx->path, ':');
    if (colon != nullptr && !ntfs_utf8_to_name(colon + 1, &stream)) {
        log_message(LOG_LEVEL_ERROR, "ntfs_mbstoucs failed\n");
        log_message(LOG_LEVEL_ERROR, "Cannot find attribute type 0x%lx.\n", static_cast<unsigned long>(AT_DATA));
        ntfs_inode_close(ni);
        return -3;
    }
    ntfs_attr *na = ntfs_attr_open(ni, AT_DATA, stream.empty() ? AT_UNNAMED : stream.data(),
                                   static_cast<u32>(stream.size()));
    if (na == nullptr) {
        log_message(LOG_LEVEL_ERROR, "Cannot find attribute type 0x%lx.\n", static_cast<unsigned long>(AT_DATA));
        ntfs_inode_close(ni);
        return -3;
    }

    // $MFT and $MFTMirr are read a record at a time with the fix-up applied.
    bool records = ni->mft_no < 2;
    uint32_t block = records ? vol->mft_record_size : COPY_BLOCK;
    std::vector<uint8_t> buffer(block);

    unfinished_output_t out;
    if (!unfinished_output_open(ctx->output_folder != nullptr ? ctx->output_folder : "", ctx->path, false, &out)) {
        log_message(LOG_LEVEL_FATAL, "Can't create file %s: %s\n", ctx->path, strerror(errno));
        ntfs_attr_close(na);
        ntfs_inode_close(ni);
        return -4;
    }

    int result = 0;
    bool whole = true; // the data was read and written to its end
    for (s64 offset = 0;;) {
        // A large file on a slow disk takes long: the stop is heard between blocks.
        if (copy_stopped(ctx->keep_going)) {
            result = DIR_COPY_STOPPED;
            whole = false;
            break;
        }
        s64 got = records ? ntfs_attr_mst_pread(na, offset, 1, block, buffer.data())
                          : ntfs_attr_pread(na, offset, block, buffer.data());
        if (got == 0 && offset >= na->data_size)
            break;
        // Nothing more before the end of the data is a read that failed.
        if (got <= 0) {
            log_message(LOG_LEVEL_ERROR, "ERROR: Couldn't read file");
            result = -1;
            whole = false;
            break;
        }
        size_t bytes = records ? block : static_cast<size_t>(got);
        if (fwrite(buffer.data(), 1, bytes, out.file) != bytes) {
            log_message(LOG_LEVEL_ERROR, "ERROR: Couldn't output all data!");
            result = -1;
            whole = false;
            break;
        }
        offset += static_cast<s64>(bytes);
    }
    // What a failed read, the destination or a stop cut short would pass for the file.
    if (!whole)
        unfinished_output_discard(&out);
    else if (!unfinished_output_finish(&out, nullptr))
        result = -1;
    ntfs_attr_close(na);
    ntfs_inode_close(ni);
    return result;
}
