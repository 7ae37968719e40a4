#include "app/preview_read.h"

#include "app/ntfs_entry_ops.h"
#include "file_recovery/carve/file_writer.h"
#include "file_recovery/carve/scan_params.h"
#include "file_recovery/partition/part_predicates.h"

static_assert(PREVIEW_SIZE_LIMIT == LOAD_FILE_DATA_LIMIT, "the preview and the writer's read share one limit");

int ReadEntryToBuffer(const file_entry_t *entry, void *buffer, uint64_t buffer_size)
{
    disk_dev_t *disk = scan_params.disk;
    const part_rec_t *partition = scan_params.partition;
    if (disk == nullptr || partition == nullptr)
        return -1;
    const bool ntfs = partition_is_ntfs(partition);
    // Disk reads are serialised by the read cache; the pause keeps the carving pass
    // from competing meanwhile, and only a pause made here is lifted afterwards.
    const bool paused_here = run_control_pause(&scan_params);
    int result = -1;
    if (ntfs) {
        // The entry's own stream, never more than the buffer holds.
        if (g_ntfsEntryOps.to_buffer != nullptr)
            result = g_ntfsEntryOps.to_buffer(&dir_ctx, entry, buffer, buffer_size);
    } else if (dir_ctx.copy_to_memory != nullptr && buffer_size >= entry->size) {
        static char no_folder[1] = "";
        dir_ctx.output_folder = no_folder;
        result = dir_ctx.copy_to_memory(disk, partition, &dir_ctx, entry, buffer);
    }
    if (paused_here)
        run_control_resume(&scan_params);
    return result;
}

uint8_t *ReadFoundFileToBuffer(const carved_file_t *file, uint64_t *length)
{
    *length = 0;
    const bool paused_here = run_control_pause(&scan_params);
    const uint64_t n = file->expected_size != 0 ? file->expected_size : file->size;
    uint8_t *buffer = nullptr;
    if (n != 0 && (n >> 32) == 0 && n <= PREVIEW_SIZE_LIMIT && scan_params.disk != nullptr)
        buffer = load_file_data(file, scan_params.disk, length);
    if (paused_here)
        run_control_resume(&scan_params);
    return buffer;
}
