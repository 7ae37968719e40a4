#include "file_recovery/fs/entry_copy.h"

#include "file_recovery/disk/log.h"
#include "file_recovery/fs/safe_path.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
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

static bool contiguous(const file_entry_t *entry)
{
    return (entry->flags & ENTRY_FLAG_CONTIGUOUS) != 0;
}

int copy_entry_to_file(const dir_ctx_t *ctx, const file_entry_t *entry, const cluster_source_t *src,
                       const entry_copy_t *how)
{
    const char *slash = strrchr(entry->name, '/');
    const char *name = slash != nullptr ? slash : entry->name;
    const char *folder = ctx->output_folder != nullptr ? ctx->output_folder : "";
    char *path = nullptr;
    FILE *f = create_output_file(&path, folder, name);
    if (f == nullptr) {
        log_message(LOG_LEVEL_FATAL, "Can't create file %s%s: \n", folder, name);
        return DIR_COPY_FAILED;
    }
    log_message(LOG_LEVEL_TRACE, "%s dst=%s first_cluster=%u (%llu) size=%" PRIu64 "\n", how->who, path,
                entry->inode, static_cast<unsigned long long>(how->first_sector), entry->size);
    file_sink_t sink = {f, how};
    int result = cluster_copy(src, entry->inode, entry->size, contiguous(entry), how->who, file_sink_write, &sink);
    // Data that never reached the file is a failed copy, even when the reads went well.
    if (result == DIR_COPY_FAILED)
        discard_output(f, path);
    else if (fclose(f) != 0) {
        result = DIR_COPY_FAILED;
        discard_output(nullptr, path);
    }
    free(path);
    return result;
}

int copy_entry_to_memory(const file_entry_t *entry, const cluster_source_t *src, const char *who, void *buffer)
{
    memset(buffer, 0, entry->size);
    return cluster_copy(src, entry->inode, entry->size, contiguous(entry), who, memory_sink_write, buffer);
}
