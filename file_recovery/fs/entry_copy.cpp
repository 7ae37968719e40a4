#include "file_recovery/fs/entry_copy.h"

#include "file_recovery/disk/disk_cache.h"
#include "file_recovery/disk/log.h"
#include "file_recovery/fs/unfinished_output.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {
struct file_sink_t {
    FILE *file;
    const entry_copy_t *how;
};
} // namespace

static int file_sink_write(void *sink, const uint8_t *data, uint32_t count, uint64_t)
{
    auto *s = static_cast<file_sink_t *>(sink);
    if (fwrite(data, 1, count, s->file) == count)
        return 0;
    if (s->how->no_space_text)
        log_message(LOG_LEVEL_ERROR, "%s: no space left on destination.\n", s->how->who);
    else
        log_message(LOG_LEVEL_ERROR, "%s: failed to write data %s\n", s->how->who, strerror(errno));
    return -1;
}

static int memory_sink_write(void *sink, const uint8_t *data, uint32_t count, uint64_t position)
{
    memcpy(static_cast<uint8_t *>(sink) + position, data, count);
    return 0;
}

// The entry's clusters to the sink, each run of the file read from the disk at once
// (up to 128 KiB, cluster_copy), by the export and the preview alike: on a failing disk
// each read is a trip to the disk, and one per cluster would cost a preview many more
// than its export. The stop is still heard before every read.
static int copy_entry_runs(const file_entry_t *entry, const cluster_source_t *src, const char *who,
                           cluster_sink_fn sink, void *sink_ctx, const std::atomic<int32_t> *keep_going)
{
    const uint32_t read_ahead = cache_read_ahead_set(CACHE_READAHEAD_128K);
    const int result = cluster_copy(src, entry->inode, entry->size, (entry->flags & ENTRY_FLAG_CONTIGUOUS) != 0, who,
                                    sink, sink_ctx, keep_going);
    cache_read_ahead_set(read_ahead);
    return result;
}

int copy_entry_to_file(const dir_ctx_t *ctx, const file_entry_t *entry, const cluster_source_t *src,
                       const entry_copy_t *how)
{
    const char *slash = strrchr(entry->name, '/');
    const char *name = slash != nullptr ? slash : entry->name;
    const char *folder = ctx->output_folder != nullptr ? ctx->output_folder : "";
    unfinished_output_t out;
    if (!unfinished_output_open(folder, name, false, &out)) {
        log_message(LOG_LEVEL_FATAL, "Can't create file %s%s: \n", folder, name);
        return DIR_COPY_FAILED;
    }
    log_message(LOG_LEVEL_TRACE, "%s dst=%s first_cluster=%u (%llu) size=%" PRIu64 "\n", how->who, out.path.c_str(),
                entry->inode, static_cast<unsigned long long>(how->first_sector), entry->size);
    file_sink_t sink = {out.file, how};
    int result = copy_entry_runs(entry, src, how->who, file_sink_write, &sink, ctx->keep_going);
    // Data that never reached the file is a failed copy, even when the reads went well;
    // a stopped one is not whole either.
    if (result == DIR_COPY_FAILED || result == DIR_COPY_STOPPED)
        unfinished_output_discard(&out);
    else if (!unfinished_output_finish(&out, nullptr))
        result = DIR_COPY_FAILED;
    return result;
}

int copy_entry_to_memory(const file_entry_t *entry, const cluster_source_t *src, const char *who, void *buffer,
                         const std::atomic<int32_t> *keep_going)
{
    memset(buffer, 0, entry->size);
    return copy_entry_runs(entry, src, who, memory_sink_write, buffer, keep_going);
}
